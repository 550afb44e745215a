// Expansion of BI_RLE8 bitmap files into uncompressed 8-bit files in memory.
//
// RLE8 data is a sequence of byte pairs (First, Second):
//   First 1..255          run: Second repeated First times
//   0, 0                  end of line: go to the start of the next row
//   0, 1                  end of bitmap
//   0, 2, dx, dy          delta: move dx pixels right and dy rows on
//   0, n (3..255), bytes  absolute run of n pixel bytes, padded to even length
//
// Runs are written into the pixel buffer as one straight line: nothing cuts
// them at a row end, only the end of the buffer. Every position below is an
// index into the data block or the pixel buffer, held in 64 bits, so that a
// hostile command never forms an address outside either.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/MzGraphics.h"
#include "platform/bmp_layout.h"
#include "platform/byte_array.h"
#include "platform/exceptions.h"

namespace {

constexpr int64_t kHeaderSize = kBmpHeadersSize;
constexpr int64_t kMaxFileSize = INT32_MAX;

constexpr uint8_t kEscape = 0;
constexpr uint8_t kEndOfLine = 0;
constexpr uint8_t kEndOfBitmap = 1;
constexpr uint8_t kDelta = 2;

// Decodes `data` into `pixels` (size bytes, already zero), starting at
// index `first_row` and moving `row_step` bytes per row.
void Decode(const uint8_t* data, int64_t data_end, uint8_t* pixels, int64_t size, int64_t first_row,
            int64_t row_step) {
  int64_t in = 0;
  int64_t cursor = first_row;
  int64_t row_start = first_row;
  while (data_end - in >= 2 && cursor <= size && cursor >= 0) {
    const uint8_t first = data[in];
    const uint8_t second = data[in + 1];
    in += 2;
    const int64_t room = size - cursor;
    if (first != kEscape) {
      const int64_t n = std::min<int64_t>(first, room);
      if (n > 0) std::memset(pixels + cursor, second, static_cast<size_t>(n));
      cursor += first;
    } else if (second == kEndOfLine) {
      row_start += row_step;
      cursor = row_start;
    } else if (second == kEndOfBitmap) {
      break;
    } else if (second == kDelta) {
      if (data_end - in < 2) break;
      const int64_t dy = data[in + 1] * row_step;
      cursor += data[in] + dy;
      row_start += dy;
      in += 2;
    } else {
      const int64_t n = std::min({int64_t{second}, data_end - in, room});
      if (n > 0) std::memcpy(pixels + cursor, data + in, static_cast<size_t>(n));
      in += second + (second & 1);
      cursor += second;
    }
  }
}

// The facts of the headers that the expansion works from.
struct Rle8Headers : BmpHeaders {
  int64_t stride = 0;
  int64_t rows = 0;
  int64_t size = 0;  // bytes of the expanded pixels
};

// Expanded pixel bytes of an image of this width and height, or -1 when
// the expanded file could not stay within the signed 32-bit sizes of the
// format. -INT32_MIN has no int32.
int64_t PixelBytes(int32_t width, int32_t height) {
  if (width < 0 || height == INT32_MIN) return -1;
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  const int64_t size = rows * BmpRowStride(8, width);  // at most 2^31 x 2^31: no overflow
  return size > kMaxFileSize ? -1 : size;
}

// Reads the headers in working and refuses what cannot be a BMP file before
// anything is allocated: the pixels must follow the headers, the expanded
// file must stay within the signed 32-bit sizes of the format, and the
// colour table and any gap up to bfOffBits must be in the source, so that a
// tiny file never makes us hold a block it can never fill. Then copies that
// table and gap into working after the headers, working being sized to
// bfOffBits + pixels.
Rle8Headers PrepareRle8(TMemoryStream& working, TStream& source, int64_t pixels) {
  if (working.Size() < kHeaderSize) throw EInvalidGraphic();
  Rle8Headers h{ReadBmpHeaders(working.Memory())};
  const int64_t off_bits = h.file.bfOffBits;
  h.size = PixelBytes(h.info.biWidth, h.info.biHeight);
  if (off_bits < kHeaderSize || h.size < 0 || off_bits + h.size > kMaxFileSize)
    throw EInvalidGraphic();
  h.stride = BmpRowStride(8, h.info.biWidth);
  h.rows = h.info.biHeight < 0 ? -int64_t{h.info.biHeight} : h.info.biHeight;
  const int64_t gap = off_bits - kHeaderSize;
  const int64_t available = std::max<int64_t>(0, source.Size() - source.Position());
  if (gap > available) throw EInvalidGraphic();

  working.SetSize(off_bits + std::min(pixels, h.size));
  // The rest of a longer info header, the colour table and any gap, as they are.
  source.Read(working.Memory() + kHeaderSize, static_cast<int32_t>(gap));
  return h;
}

}  // namespace

int64_t Rle8ExpandedPixelBytes(const BmpInfoHeader& info) {
  return PixelBytes(info.biWidth, info.biHeight);
}

void ExpandRle8WithoutPixels(TMemoryStream& working, TStream& source) {
  Rle8Headers h = PrepareRle8(working, source, 0);
  h.info.biCompression = BI_RGB;
  h.info.biSizeImage = 0;
  h.info.biHeight = 0;
  h.file.bfSize = h.file.bfOffBits;
  WriteBmpHeaders(working.Memory(), h);
}

void ExpandRle8(TMemoryStream& working, TStream& source) {
  Rle8Headers h = PrepareRle8(working, source, INT64_MAX);
  BmpFileHeader& file = h.file;
  BmpInfoHeader& info = h.info;
  const int64_t bf_size = file.bfSize;
  const int64_t off_bits = file.bfOffBits;
  const int64_t stride = h.stride;
  const int64_t rows = h.rows;
  const int64_t size = h.size;
  const int64_t available = std::max<int64_t>(0, source.Size() - source.Position());

  // The compressed data runs from bfOffBits to bfSize. A bfSize below
  // bfOffBits (some writers leave it 0) means the rest of the source. Either
  // way no more is allocated than the source still holds.
  int64_t length = bf_size >= off_bits ? bf_size - off_bits : available;
  length = std::min({length, available, int64_t{INT32_MAX}});
  TByteDynArray data(static_cast<size_t>(length));
  int64_t data_end = 0;
  if (length > 0)
    data_end =
        std::clamp<int64_t>(source.Read(data.data(), static_cast<int32_t>(length)), 0, length);

  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<uint32_t>(size);
  file.bfSize = static_cast<uint32_t>(off_bits + size);
  int64_t first_row = 0;
  int64_t row_step = stride;
  if (info.biHeight < 0) {
    // Top-down rows land from the buffer's last row backwards: the result is
    // bottom-up.
    first_row = size - stride;
    row_step = -stride;
    info.biHeight = static_cast<int32_t>(rows);
  }
  uint8_t* out = working.Memory();
  WriteBmpHeaders(out, h);
  uint8_t* pixels = out + off_bits;
  if (size > 0) std::memset(pixels, 0, static_cast<size_t>(size));
  Decode(data.data(), data_end, pixels, size, first_row, row_step);
}
