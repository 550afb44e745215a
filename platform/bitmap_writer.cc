// Writing BMP files in the header layout a bitmap was loaded from. The
// pixel storage already has the file's row order and row length, so the
// headers, the colour table and the pixel rows go out in one gathered write,
// the pixels straight from where they lie.
//
// The file holds the file header, then either a 40-byte info header (with
// the three masks after it for BI_BITFIELDS) and 4-byte colour entries, or,
// for a bitmap loaded from a core-header file whose depth and size the core
// header can hold, the 12-byte core header and 3-byte entries (bmp_layout.h).
// Up to 8 bits the table has 2^bits entries. For an 8-bit bitmap this is
// 1078 + S bytes (Windows) or 794 + S bytes (core), S the pixel block's size.
#include <algorithm>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/bitmap_file.h"
#include "platform/bmp_layout.h"
#include "platform/bmp_pixel.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace {

constexpr int kMaxCoreSide = 0xFFFF;

bool CoreLayoutFits(const TBitmapFormat& f, int width, int height) {
  const bool core_depth =
      f.bit_count == 1 || f.bit_count == 4 || f.bit_count == 8 || f.bit_count == 24;
  return f.header_variant == THeaderVariant::Core && f.compression == BI_RGB && core_depth &&
         width <= kMaxCoreSide && height <= kMaxCoreSide;
}

}  // namespace

TBitmapFileHead MakeBitmapFileHead(const TBitmapFormat& f, int width, int height,
                                   uint32_t pixel_bytes) {
  const bool core = CoreLayoutFits(f, width, height);
  const bool masks = !core && f.compression == BI_BITFIELDS;
  const uint32_t entries = BmpFullColourCount(f.bit_count);
  const uint32_t header_size = core ? kBmpCoreHeaderSize : kBmpInfoHeaderSize;
  const uint32_t entry_size = core ? kBmpCoreEntrySize : kBmpInfoEntrySize;
  const uint32_t off_bits =
      kBmpFileHeaderSize + header_size + (masks ? kBmpMasksSize : 0) + entries * entry_size;

  TBitmapFileHead result;
  uint8_t* const head = result.bytes.data();
  result.size = off_bits;
  BmpFileHeader file_header;
  file_header.bfSize = off_bits + pixel_bytes;
  file_header.bfOffBits = off_bits;
  WriteBmpFileHeader(head, file_header);
  uint8_t* at = head + kBmpFileHeaderSize;
  if (core) {
    BmpCoreHeader h;
    h.bcWidth = static_cast<uint16_t>(width);
    h.bcHeight = static_cast<uint16_t>(height);
    h.bcBitCount = f.bit_count;
    WriteBmpCoreHeader(at, h);
  } else {
    BmpInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = f.bit_count;
    h.biCompression = masks ? BI_BITFIELDS : BI_RGB;
    h.biSizeImage = pixel_bytes;
    h.biClrUsed = entries;
    WriteBmpInfoHeader(at, h);
    if (masks) WriteBmpColorMasks(at + header_size, {f.masks[0], f.masks[1], f.masks[2]});
  }
  // The colour table is most of the head: filled through a local pointer in
  // one short loop.
  const size_t known = std::min<size_t>(entries, f.colors.size());
  const TRGBQuad* colors = f.colors.data();
  uint8_t* entry = head + off_bits - entries * entry_size;
  for (size_t i = 0; i < entries; ++i, entry += entry_size) {
    const TRGBQuad c = i < known ? colors[i] : TRGBQuad{};
    entry[0] = c.blue;
    entry[1] = c.green;
    entry[2] = c.red;
    if (!core) entry[3] = 0;
  }
  return result;
}

void WriteBitmapFile(Disk& disk, const std::string& file_name, const TBitmapFileHead* head,
                     OsWritePiece* pieces, size_t count) {
  FileHandle file(disk.Create(file_name, OsCreation::kFrameFile));
  if (!file.Valid()) RaiseFrameFileError(file_name, LastOSError());
  // A failed close is a write error: what was written may not have reached
  // the disk.
  if (!head) {  // a bitmap without pixels leaves the file at 0 bytes
    if (!CloseOutput(disk, file)) throw EWriteError();
    return;
  }
  pieces[0] = {head->bytes.data(), head->size};
  int64_t expected = 0;
  for (size_t i = 0; i < count; ++i) expected += static_cast<int64_t>(pieces[i].size);
  const int64_t written = disk.Write(file.Get(), pieces, count);
  if (written != expected) throw EWriteError();
  if (!CloseOutput(disk, file)) throw EWriteError();
}

void TBitmap::SaveToFile(const std::string& file_name) {
  // A bitmap saves to the file system itself: it is no run's output.
  RealDisk disk;
  // A device-dependent bitmap of some size has no pixels that a file could hold.
  if (!Empty() && !pixels_) throw EInvalidGraphic();
  if (Empty()) return WriteBitmapFile(disk, file_name, nullptr, nullptr, 0);
  const uint32_t pixel_bytes = static_cast<uint32_t>(RowStride() * height_);
  const TBitmapFileHead head = MakeBitmapFileHead(format_, width_, height_, pixel_bytes);
  OsWritePiece pieces[] = {{}, {pixels_.get(), pixel_bytes}};
  WriteBitmapFile(disk, file_name, &head, pieces, 2);
}
