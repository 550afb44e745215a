#include "platform/bitmap.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/bmp_pixel.h"
#include "platform/exceptions.h"

namespace {
// Pixel storage above this size is refused: BMP sizes are signed 32-bit.
constexpr int64_t kMaxPixelBytes = INT32_MAX;

// True when rows of `stride` bytes, `height` of them, pass the storage this
// build gives an image. Compared by division: stride x height can pass even
// 64 bits, and a wrapped product would get a few bytes of storage for a huge
// bitmap.
bool WithinPixelLimit(int64_t stride, int height) { return stride <= kMaxPixelBytes / height; }
}  // namespace

void RaiseImageTooLarge(int64_t width, int64_t height) {
  throw EOutOfResources("An image of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is too large for this build (more than 2 GiB of pixels)");
}

TPixelFormat TBitmap::PixelFormat() const {
  if (format_.handle_type == bmDDB) return pfDevice;
  switch (format_.bit_count) {
    case 1:
      return pf1bit;
    case 4:
      return pf4bit;
    case 8:
      return pf8bit;
    case 16:
      if (format_.compression == BI_RGB) return pf15bit;
      if (SameBmpMasks(format_.masks, kBmpMasks565)) return pf16bit;
      return pfCustom;
    case 24:
      return pf24bit;
    case 32:
      return format_.compression == BI_RGB ? pf32bit : pfCustom;
    default:
      return pfCustom;
  }
}

void TBitmap::SetFormat(TBitmapFormat format) {
  pixels_.reset();
  width_ = height_ = 0;
  format_ = std::move(format);
}

bool TBitmap::GetDibSection(TDibSection& section) const {
  if (format_.handle_type != bmDIB || Empty()) return false;
  section.bit_count = format_.bit_count;
  section.compression = format_.compression;
  for (int i = 0; i < 3; ++i) section.masks[i] = format_.masks[i];
  return true;
}

int64_t TBitmap::RowStride() const { return BmpRowStride(format_.bit_count, width_); }

void TBitmap::SetWidth(int width) {
  if (width < 0) width = 0;
  if (width == width_) return;
  width_ = width;
  Reallocate();
}

void TBitmap::SetHeight(int height) {
  if (height < 0) height = 0;
  if (height == height_) return;
  height_ = height;
  Reallocate();
}

void TBitmap::SetSize(int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  Reallocate();
}

void TBitmap::Reallocate() {
  pixels_.reset();
  if (Empty() || format_.handle_type != bmDIB) return;
  const int64_t stride = RowStride();
  if (!WithinPixelLimit(stride, height_)) {
    const int width = width_, height = height_;
    width_ = height_ = 0;
    RaiseImageTooLarge(width, height);
  }
  void* block = std::calloc(static_cast<size_t>(stride * height_), 1);
  if (!block) {
    width_ = height_ = 0;
    throw EOutOfResources();
  }
  pixels_.reset(static_cast<uint8_t*>(block));
}

void TBitmap::SizeForLoad(TBitmapFormat format, int width, int height) {
  const int64_t old_bytes = pixels_ ? RowStride() * height_ : -1;
  std::unique_ptr<uint8_t, FreeDeleter> kept = std::move(pixels_);
  SetFormat(std::move(format));
  if (kept && format_.handle_type == bmDIB && width > 0 && height > 0 &&
      BmpRowStride(format_.bit_count, width) * height == old_bytes) {
    width_ = width;
    height_ = height;
    pixels_ = std::move(kept);
    return;
  }
  kept.reset();
  SetSize(width, height);
}

void CheckBitmapStorage(const TBitmapFormat& format, int width, int height) {
  if (width <= 0 || height <= 0 || format.handle_type != bmDIB) return;
  const int64_t stride = BmpRowStride(format.bit_count, width);
  // Asked for and given back untouched: no page of it is ever used.
  if (!WithinPixelLimit(stride, height)) RaiseImageTooLarge(width, height);
  void* block = std::malloc(static_cast<size_t>(stride * height));
  if (!block) throw EOutOfResources();
  // The block escapes, so that the compiler keeps the request the answer
  // depends on rather than pairing it away with its release.
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
}

uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= height_ || !pixels_) throw EInvalidGraphic("Scan line index out of range");
  return pixels_.get() + (static_cast<int64_t>(height_) - 1 - y) * RowStride();
}
