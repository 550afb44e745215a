// Raw pixel moves between tight buffers (rows top-down, no padding) and
// bottom-up DIBs, without colour conversion.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/MzGraphics.h"
#include "platform/bmp_pixel.h"
#include "platform/exceptions.h"

namespace {

// Bytes per pixel of a format, 0 for one that cannot be transferred.
int BytesPerPixel(TPixelFormat format) {
  switch (format) {
    case pf8bit:
      return 1;
    case pf15bit:
    case pf16bit:
      return 2;
    case pf24bit:
      return 3;
    case pf32bit:
      return 4;
    default:
      return 0;
  }
}

// Why pixels of this format cannot be copied byte for byte, for the
// assertion box: it names the cause, which stays put when code moves.
std::string UncopyableFormat(TPixelFormat format) {
  std::string what;
  switch (format) {
    case pf1bit:
      what = "the image has 1 bit per pixel";
      break;
    case pf4bit:
      what = "the image has 4 bits per pixel";
      break;
    case pfDevice:
      what = "the image has no pixel format of its own (an empty file, or pixels it cannot decode)";
      break;
    default:
      what = "the image has bit-field masks of no standard layout";
      break;
  }
  return what +
         ", whose pixels cannot be copied as whole bytes; 8, 15, 16, 24 or 32 bits per "
         "pixel are needed";
}

// a x b as a byte offset into memory; false when it cannot address anything.
bool ByteOffset(int64_t a, int64_t b, ptrdiff_t& out) {
  int64_t product;
  if (__builtin_mul_overflow(a, b, &product)) return false;
  if (product > PTRDIFF_MAX || product < PTRDIFF_MIN) return false;
  out = static_cast<ptrdiff_t>(product);
  return true;
}

}  // namespace

TPixelFormat RealPixelFormat(const TBitmap& bitmap) {
  const TPixelFormat format = bitmap.PixelFormat();
  if (format != pfCustom) return format;
  if (bitmap.HandleType() == bmDDB) return pfCustom;
  TDibSection section;
  if (!bitmap.GetDibSection(section)) return pfCustom;
  const uint32_t* masks = section.masks;
  if (section.bit_count == 16) {
    if (section.compression == BI_RGB) return pf15bit;
    // The green mask alone tells the 16-bit layouts apart.
    if (section.compression == BI_BITFIELDS) {
      if (masks[1] == kBmpMasks565[1]) return pf16bit;
      if (masks[1] == kBmpMasks555[1]) return pf15bit;
    }
  } else if (section.bit_count == 32) {
    if (section.compression == BI_RGB) return pf32bit;
    // The one 32-bit bit-field layout that is plain pf32bit: the BI_RGB order.
    if (section.compression == BI_BITFIELDS && SameBmpMasks(masks, kBmpMasks888)) return pf32bit;
  }
  return pfCustom;
}

void TransferBitmapRect(uint8_t* buffer, TBitmap& bitmap, const TRect& rect, bool to_buffer) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  if (width == 0 || height == 0 || rect.Left >= width || rect.Top >= height || rect.Right <= 0 ||
      rect.Bottom <= 0)
    return;
  const TPixelFormat format = RealPixelFormat(bitmap);
  const int bpp = BytesPerPixel(format);
  if (bpp <= 0) throw EAssertionFailed("Assertion failure (" + UncopyableFormat(format) + ")");

  // The buffer's rows keep the caller's width, before clipping.
  const int64_t buffer_stride = (int64_t{rect.Right} - rect.Left) * bpp;
  const int64_t top = std::max(rect.Top, 0);
  const int64_t left = std::max(rect.Left, 0);
  const int64_t right = std::min(rect.Right, width);
  const int64_t bottom = std::min(rect.Bottom, height);
  const int64_t count = (right - left) * bpp;
  const int64_t rows = bottom - top;
  if (count <= 0 || rows <= 0) return;

  // Rows and columns above or left of the bitmap are skipped in the buffer.
  // A buffer too large for these offsets to address cannot exist.
  ptrdiff_t buffer_end = 0;
  MZ_ASSERT(ByteOffset(top - rect.Top + rows, buffer_stride, buffer_end));
  const auto buffer_step = static_cast<ptrdiff_t>(buffer_stride);
  uint8_t* const buffer_first = buffer + (top - rect.Top) * buffer_step + (left - rect.Left) * bpp;

  // Image row r + 1 lies one stored row below row r: the rows are bottom-up.
  uint8_t* const bitmap_first = bitmap.ScanLine(static_cast<int>(top)) + left * bpp;
  const auto bitmap_step = -static_cast<ptrdiff_t>(bitmap.RowStride());
  const auto bytes = static_cast<size_t>(count);
  for (ptrdiff_t r = 0; r < rows; ++r) {
    uint8_t* const bitmap_row = bitmap_first + r * bitmap_step;
    uint8_t* const buffer_row = buffer_first + r * buffer_step;
    if (to_buffer)
      std::memcpy(buffer_row, bitmap_row, bytes);
    else
      std::memcpy(bitmap_row, buffer_row, bytes);
  }
}

void SetBitmapData(const uint8_t* buffer, TBitmap& bitmap) {
  // Direction false only reads the buffer.
  TransferBitmapRect(const_cast<uint8_t*>(buffer), bitmap,
                     TRect{0, 0, bitmap.Width(), bitmap.Height()}, false);
}
