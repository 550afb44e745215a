// TBitmap::LoadFromStream: the platform's BMP reader. Files reach it from
// anywhere, so every header field is checked against what the stream still
// holds before it sizes a read, a loop or an allocation.
//
// The parts are read in the order of the layout in bmp_layout.h, from the
// stream's position. bfSize is not used. The headers, masks and colour table
// follow each other directly; the pixels follow the colour table, or, when
// the caller asks for TPixelStart::AtOffBits, start at a valid bfOffBits
// (the bytes between are skipped). Of a header longer than 52 bytes only the
// masks are kept; the rest is skipped. Pixels are read only for BI_RGB and
// BI_BITFIELDS.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/bmp_layout.h"
#include "platform/bmp_pixel.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

constexpr int kMaxColors = 256;  // entries kept; a longer table's rest is skipped

// Reads from a stream that holds a known number of bytes, so that a header
// can never make the reader wait for, or allocate for, bytes that are not
// there. Every shortfall is the stream's EReadError.
class BoundedReader {
 public:
  BoundedReader(TStream& stream, int64_t left) : stream_(stream), size_(left), left_(left) {}

  int64_t Left() const { return left_; }
  int64_t Consumed() const { return size_ - left_; }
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
  const int64_t size_;
  int64_t left_;
};

// The facts of the headers that the rest of the load needs.
struct ParsedHeader {
  TBitmapFormat format;
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top row first
  uint32_t colors_used = 0;
  uint32_t off_bits = 0;
};

ParsedHeader ReadHeaders(BoundedReader& in) {
  uint8_t file_header[kBmpFileHeaderSize];
  in.Read(file_header, kBmpFileHeaderSize);
  const BmpFileHeader file = ReadBmpFileHeader(file_header);
  if (file.bfType != kBmpSignature) throw EInvalidGraphic();

  // The header's own size comes first and tells its form.
  uint8_t header[kBmpInfoV2HeaderSize];
  in.Read(header, 4);
  const uint32_t header_size = GetLE32(header);

  ParsedHeader h;
  h.off_bits = file.bfOffBits;
  TBitmapFormat& f = h.format;
  f.handle_type = bmDIB;
  BmpInfoHeader info;  // a core header's fields go into its first ones
  if (header_size == kBmpCoreHeaderSize) {
    in.Read(header + 4, kBmpCoreHeaderSize - 4);
    const BmpCoreHeader core = ReadBmpCoreHeader(header);
    f.header_variant = THeaderVariant::Core;
    info.biWidth = core.bcWidth;
    info.biHeight = core.bcHeight;
    info.biPlanes = core.bcPlanes;
    info.biBitCount = core.bcBitCount;
  } else if (header_size >= kBmpInfoHeaderSize) {
    in.Read(header + 4, kBmpInfoHeaderSize - 4);
    info = ReadBmpInfoHeader(header);
    f.header_variant = THeaderVariant::Windows;
    // Masks sit inside a header of 52 bytes or more, and after a shorter one.
    const int64_t rest = int64_t{header_size} - kBmpInfoHeaderSize;
    uint8_t* masks = header + kBmpInfoHeaderSize;
    if (rest >= kBmpMasksSize) {
      in.Read(masks, kBmpMasksSize);
      in.Skip(rest - kBmpMasksSize);
    } else {
      in.Skip(rest);
      if (info.biCompression == BI_BITFIELDS) in.Read(masks, kBmpMasksSize);
    }
    if (info.biCompression == BI_BITFIELDS) {
      const BmpColorMasks m = ReadBmpColorMasks(masks);
      f.masks[0] = m.red;
      f.masks[1] = m.green;
      f.masks[2] = m.blue;
    }
  } else {
    throw EInvalidGraphic();
  }
  h.width = info.biWidth;
  h.height = info.biHeight;
  f.bit_count = info.biBitCount;
  f.compression = info.biCompression;
  h.colors_used = info.biClrUsed;
  if (info.biPlanes != 1 || h.width < 0 || h.height == INT32_MIN) throw EInvalidGraphic();

  if (!IsBmpUncompressed(f.compression)) {
    // Compressed images become device-dependent: no palette indices to reach.
    f.handle_type = bmDDB;
  } else if (!IsBmpPixelDepth(f.bit_count) ||
             (f.compression == BI_BITFIELDS && !BmpDepthTakesMasks(f.bit_count))) {
    throw EInvalidGraphic();
  }
  return h;
}

// Reads the colour table: 2^bits entries after a core header, biClrUsed
// after an info header (0: 2^bits up to 8 bits, none above). Up to 8 bits
// the bitmap holds exactly 2^bits entries, the file's own first and black
// after them; a table of more than 256 entries keeps its first 256.
void ReadColorTable(BoundedReader& in, ParsedHeader& h) {
  TBitmapFormat& f = h.format;
  const bool core = f.header_variant == THeaderVariant::Core;
  const bool indexed = IsBmpIndexedDepth(f.bit_count);
  int64_t count = h.colors_used;
  if (core || count == 0) count = BmpFullColourCount(f.bit_count);
  const int entry_size = static_cast<int>(core ? kBmpCoreEntrySize : kBmpInfoEntrySize);
  in.Need(count * entry_size);

  const int kept = static_cast<int>(std::min<int64_t>(count, kMaxColors));
  uint8_t table[kMaxColors * kBmpInfoEntrySize];
  in.Read(table, int64_t{kept} * entry_size);
  in.Skip((count - kept) * entry_size);
  f.colors.assign(static_cast<size_t>(kept), TRGBQuad{});
  for (int i = 0; i < kept; ++i) {
    const uint8_t* e = table + i * entry_size;
    f.colors[i] = TRGBQuad{e[0], e[1], e[2], core ? uint8_t{0} : e[3]};
  }
  if (indexed) {
    const int full = static_cast<int>(BmpFullColourCount(f.bit_count));
    f.table_entries = kept < full ? static_cast<uint32_t>(kept) : 0;
    f.colors.resize(static_cast<size_t>(full));
  }
}

}  // namespace

void TBitmap::LoadFromStream(TStream& stream, TPixelStart start) {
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

  // A pixel offset before the end of the colour table or beyond the file
  // cannot be where the pixels are: they are then taken to follow the table.
  if (start == TPixelStart::AtOffBits && h.off_bits >= in.Consumed() &&
      h.off_bits - in.Consumed() <= in.Left())
    in.Skip(h.off_bits - in.Consumed());

  // The pixel block must be in the stream before any storage is had for it.
  const int64_t stride = BmpRowStride(h.format.bit_count, h.width);
  if (rows > 0 && stride > in.Left() / rows) throw EReadError();
  const int64_t block = stride * rows;
  if (block > INT32_MAX) throw EInvalidGraphic();

  try {
    // The read fills every byte of the storage, padding included.
    SizeForLoad(std::move(h.format), static_cast<int>(h.width), static_cast<int>(rows));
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
