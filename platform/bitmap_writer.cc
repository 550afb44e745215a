// TBitmap::SaveToFile: writes the bitmap as a BMP file in the header layout
// it was loaded from. The pixel storage already has the file's row order and
// row length, so the headers, the colour table and the pixel block go out in
// one gathered write, the pixels straight from the storage.
//
// Windows layout (little-endian):
//   0  "BM"  2 bfSize u32  6 reserved 2 x u16 = 0  10 bfOffBits u32
//   14 biSize 40  18 width i32  22 height i32 > 0  26 planes 1  28 bits u16
//   30 compression u32 (BI_RGB, or BI_BITFIELDS + 3 masks after the header)
//   34 size image u32  38 resolutions 2 x i32 = 0  46 colours used u32
//   50 colours important 0  then 2^bits entries B, G, R, 0 up to 8 bits
// Core layout (BI_RGB at 1, 4, 8 or 24 bits and sizes up to 65535):
//   14 bcSize 12  18 width u16  20 height u16  22 planes 1  24 bits u16
//   then 2^bits entries B, G, R up to 8 bits
// Then the pixel rows, bottom row first. For an 8-bit bitmap this is 1078 +
// S bytes (Windows) or 794 + S bytes (core), S the pixel block's size.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kMasksSize = 12;
constexpr int kMaxCoreSide = 0xFFFF;
constexpr size_t kMaxHeadBytes = kFileHeaderSize + kInfoHeaderSize + kMasksSize + 256 * 4;

// Appends little-endian fields to the head block.
class HeadWriter {
 public:
  void U16(uint32_t v) {
    Byte(v);
    Byte(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Byte(uint32_t v) { bytes_[size_++] = static_cast<uint8_t>(v); }
  // Room for n more bytes, to be filled through the returned pointer.
  uint8_t* Extend(size_t n) {
    uint8_t* at = bytes_.data() + size_;
    size_ += n;
    return at;
  }
  const uint8_t* Data() const { return bytes_.data(); }
  size_t Size() const { return size_; }

 private:
  std::array<uint8_t, kMaxHeadBytes> bytes_{};
  size_t size_ = 0;
};

bool CoreLayoutFits(const TBitmapFormat& f, int width, int height) {
  const bool core_depth = f.bit_count == 1 || f.bit_count == 4 || f.bit_count == 8 ||
                          f.bit_count == 24;
  return f.header_variant == THeaderVariant::Core && f.compression == BI_RGB && core_depth &&
         width <= kMaxCoreSide && height <= kMaxCoreSide;
}

}  // namespace

void TBitmap::SaveToFile(const std::string& file_name) {
  // A device-dependent bitmap of some size has no pixels that a file could hold.
  if (!Empty() && !pixels_) throw EInvalidGraphic();

  FileHandle file(OsCreateFile(file_name, kGenericRead | kGenericWrite, 0, kCreateAlways,
                               kFileAttributeNormal));
  if (!file.Valid()) {
    const uint32_t code = LastOSError();
    throw EFCreateError("Cannot create file \"" + ExpandFileName(file_name) + "\". " +
                        SysErrorMessage(code));
  }
  if (Empty()) return;  // a bitmap without pixels leaves the file at 0 bytes

  const TBitmapFormat& f = format_;
  const bool core = CoreLayoutFits(f, width_, height_);
  const bool masks = !core && f.compression == BI_BITFIELDS;
  const uint32_t entries = f.bit_count >= 1 && f.bit_count <= 8 ? uint32_t{1} << f.bit_count : 0;
  const uint32_t pixel_bytes = static_cast<uint32_t>(RowStride() * height_);
  const uint32_t off_bits = kFileHeaderSize + (core ? kCoreHeaderSize : kInfoHeaderSize) +
                            (masks ? kMasksSize : 0) + entries * (core ? 3 : 4);

  HeadWriter head;
  head.Byte('B');
  head.Byte('M');
  head.U32(off_bits + pixel_bytes);
  head.U32(0);  // two reserved words
  head.U32(off_bits);
  const uint32_t width = static_cast<uint32_t>(width_), height = static_cast<uint32_t>(height_);
  if (core) {
    head.U32(kCoreHeaderSize);
    head.U16(width);
    head.U16(height);
    head.U16(1);  // planes
    head.U16(f.bit_count);
  } else {
    head.U32(kInfoHeaderSize);
    head.U32(width);
    head.U32(height);
    head.U16(1);  // planes
    head.U16(f.bit_count);
    head.U32(masks ? BI_BITFIELDS : BI_RGB);
    head.U32(pixel_bytes);
    head.U32(0);  // horizontal resolution
    head.U32(0);  // vertical resolution
    head.U32(entries);
    head.U32(0);  // colours important
    if (masks)
      for (uint32_t m : f.masks) head.U32(m);
  }
  // The colour table is most of the head and is written for every frame:
  // filled through a local pointer, since each byte stored through the
  // writer would make it reload its count.
  const size_t entry_size = core ? 3 : 4;
  const size_t known = std::min<size_t>(entries, f.colors.size());
  const TRGBQuad* colors = f.colors.data();
  uint8_t* entry = head.Extend(entries * entry_size);
  for (size_t i = 0; i < entries; ++i, entry += entry_size) {
    const TRGBQuad c = i < known ? colors[i] : TRGBQuad{};
    entry[0] = c.blue;
    entry[1] = c.green;
    entry[2] = c.red;
    if (!core) entry[3] = 0;
  }

  const OsWritePiece pieces[] = {{head.Data(), head.Size()},
                                 {pixels_.get(), static_cast<size_t>(pixel_bytes)}};
  const int64_t written = OsWriteGather(file.Get(), pieces, 2);
  if (written != static_cast<int64_t>(head.Size()) + pixel_bytes) throw EWriteError();
}
