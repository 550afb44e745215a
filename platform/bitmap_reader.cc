// TBitmap::LoadFromStream: the platform's BMP reader. Files reach it from
// anywhere, so every header field is checked against what the stream still
// holds before it sizes a read, a loop or an allocation.
//
// What is read, in order, from the stream's position (little-endian):
//   file header   14 bytes: "BM", bfSize u32, two u16 reserved, bfOffBits u32
//                 (neither bfSize nor bfOffBits is used: parts follow each
//                 other directly)
//   header size   u32: 12 (core header) or 40 and more (info header)
//   core header   width u16, height u16, planes u16, bit count u16
//   info header   width i32, height i32 (< 0: top row first), planes u16,
//                 bit count u16, compression u32, size image u32, two
//                 resolutions i32, colours used u32, colours important u32;
//                 from 52 bytes on it holds the three colour masks at 40..51;
//                 the rest of a longer header is skipped
//   masks         3 x u32 after an info header shorter than 52 bytes, for
//                 BI_BITFIELDS only
//   colour table  core: 2^bits entries of 3 bytes (B, G, R), none above 8 bits;
//                 info: colours-used entries of 4 bytes, 0 meaning 2^bits up
//                 to 8 bits and none above
//   pixels        rows of RowStride bytes, bottom row first unless height < 0;
//                 read only for BI_RGB and BI_BITFIELDS
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

constexpr int32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMasksSize = 12;
constexpr int kMaxColors = 256;  // entries kept; a longer table's rest is skipped

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

// Reads from a stream that holds a known number of bytes, so that a header
// can never make the reader wait for, or allocate for, bytes that are not
// there. Every shortfall is the stream's EReadError.
class BoundedReader {
 public:
  BoundedReader(TStream& stream, int64_t left) : stream_(stream), left_(left) {}

  int64_t Left() const { return left_; }
  void Need(int64_t count) const {
    if (count < 0 || count > left_) throw EReadError();
  }
  void Read(void* buffer, int64_t count) {
    Need(count);
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
      const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
      stream_.ReadBuffer(out, chunk);
      out += chunk;
      count -= chunk;
      left_ -= chunk;
    }
  }
  void Skip(int64_t count) {
    Need(count);
    uint8_t scratch[4096];
    while (count > 0) {
      const int64_t chunk = std::min<int64_t>(count, sizeof scratch);
      Read(scratch, chunk);
      count -= chunk;
    }
  }

 private:
  TStream& stream_;
  int64_t left_;
};

// The facts of the headers that the rest of the load needs.
struct ParsedHeader {
  TBitmapFormat format;
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top row first
  uint32_t colors_used = 0;
};

ParsedHeader ReadHeaders(BoundedReader& in) {
  uint8_t file_header[kFileHeaderSize];
  in.Read(file_header, kFileHeaderSize);
  if (file_header[0] != 'B' || file_header[1] != 'M') throw EInvalidGraphic();

  uint8_t size_field[4];
  in.Read(size_field, sizeof size_field);
  const uint32_t header_size = GetU32(size_field);

  ParsedHeader h;
  TBitmapFormat& f = h.format;
  f.handle_type = bmDIB;
  uint16_t planes = 0;
  if (header_size == kCoreHeaderSize) {
    uint8_t core[kCoreHeaderSize - 4];
    in.Read(core, sizeof core);
    f.header_variant = THeaderVariant::Core;
    h.width = GetU16(core);
    h.height = GetU16(core + 2);
    planes = GetU16(core + 4);
    f.bit_count = GetU16(core + 6);
  } else if (header_size >= kInfoHeaderSize) {
    uint8_t info[kInfoHeaderSize - 4 + kMasksSize];
    in.Read(info, kInfoHeaderSize - 4);
    f.header_variant = THeaderVariant::Windows;
    h.width = GetI32(info);
    h.height = GetI32(info + 4);
    planes = GetU16(info + 8);
    f.bit_count = GetU16(info + 10);
    f.compression = GetU32(info + 12);
    h.colors_used = GetU32(info + 28);
    // Masks sit inside a header of 52 bytes or more, and after a shorter one.
    const int64_t rest = int64_t{header_size} - kInfoHeaderSize;
    uint8_t* masks = info + kInfoHeaderSize - 4;
    if (rest >= kMasksSize) {
      in.Read(masks, kMasksSize);
      in.Skip(rest - kMasksSize);
    } else {
      in.Skip(rest);
      if (f.compression == BI_BITFIELDS) in.Read(masks, kMasksSize);
    }
    if (f.compression == BI_BITFIELDS)
      for (int i = 0; i < 3; ++i) f.masks[i] = GetU32(masks + 4 * i);
  } else {
    throw EInvalidGraphic();
  }
  if (planes != 1 || h.width < 0 || h.height == INT32_MIN) throw EInvalidGraphic();

  const bool uncompressed = f.compression == BI_RGB || f.compression == BI_BITFIELDS;
  if (!uncompressed) {
    // Compressed images become device-dependent: no palette indices to reach.
    f.handle_type = bmDDB;
  } else {
    switch (f.bit_count) {
      case 1: case 2: case 4: case 8: case 24:
        if (f.compression == BI_BITFIELDS) throw EInvalidGraphic();
        break;
      case 16: case 32: break;
      default: throw EInvalidGraphic();
    }
  }
  return h;
}

// Reads the colour table. Up to 8 bits the bitmap holds exactly 2^bits
// entries, the file's own first and black after them; a table of more than
// 256 entries keeps its first 256.
void ReadColorTable(BoundedReader& in, ParsedHeader& h) {
  TBitmapFormat& f = h.format;
  const bool core = f.header_variant == THeaderVariant::Core;
  const bool indexed = f.bit_count >= 1 && f.bit_count <= 8;
  int64_t count = h.colors_used;
  if (core || count == 0) count = indexed ? int64_t{1} << f.bit_count : 0;
  const int entry_size = core ? 3 : 4;
  in.Need(count * entry_size);

  const int kept = static_cast<int>(std::min<int64_t>(count, kMaxColors));
  uint8_t table[kMaxColors * 4];
  in.Read(table, int64_t{kept} * entry_size);
  in.Skip((count - kept) * entry_size);
  f.colors.assign(static_cast<size_t>(kept), TRGBQuad{});
  for (int i = 0; i < kept; ++i) {
    const uint8_t* e = table + i * entry_size;
    f.colors[i] = TRGBQuad{e[0], e[1], e[2], core ? uint8_t{0} : e[3]};
  }
  if (indexed) f.colors.resize(size_t{1} << f.bit_count);
}

}  // namespace

void TBitmap::LoadFromStream(TStream& stream) {
  const int64_t size = stream.Size();
  const int64_t position = stream.Position();
  if (size - position <= 0) {
    SetFormat(TBitmapFormat{});
    return;
  }
  BoundedReader in(stream, size - position);
  ParsedHeader h = ReadHeaders(in);
  ReadColorTable(in, h);

  const int64_t rows = h.height < 0 ? -h.height : h.height;
  if (h.format.handle_type == bmDDB) {
    SetFormat(std::move(h.format));
    SetSize(static_cast<int>(h.width), static_cast<int>(rows));
    return;
  }

  // The pixel block must be in the stream before any storage is had for it.
  const int64_t stride = ((int64_t{h.format.bit_count} * h.width + 31) & ~int64_t{31}) / 8;
  if (rows > 0 && stride > in.Left() / rows) throw EReadError();
  const int64_t block = stride * rows;
  if (block > INT32_MAX) throw EInvalidGraphic();

  SetFormat(std::move(h.format));
  try {
    SetSize(static_cast<int>(h.width), static_cast<int>(rows));
    if (Empty()) return;
    if (h.height > 0) {
      in.Read(Bits(), block);
    } else {
      // Top-down rows go into the bottom-up storage in turned order.
      for (int y = 0; y < Height(); ++y) in.Read(ScanLine(y), stride);
    }
  } catch (...) {
    SetFormat(TBitmapFormat{});
    throw;
  }
}
