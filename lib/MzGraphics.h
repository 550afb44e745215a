// Bitmap utilities: loading BMP files of every accepted layout into a
// TBitmap, expanding RLE8 images, and moving pixel rectangles between tight
// buffers and bitmaps.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bitmap.h"
#include "platform/streams.h"

// What a caller takes from a loaded bitmap.
enum class TBitmapUse {
  // Everything; the pixels are read where the platform reader reads them.
  Image,
  // Everything; the pixels start at bfOffBits where that offset is valid
  // (TPixelStart::AtOffBits), as other BMP readers read a frame file.
  Frame,
  // The format and colour table. An RLE8 image whose expanded pixels would
  // exceed kRle8PixelBudget is checked as an Image load would check it, and
  // then loaded with its width and no rows: its pixels are never expanded.
  Palette,
};

// Expanded RLE8 pixels beyond this many bytes are not made for a palette
// load.
constexpr int64_t kRle8PixelBudget = int64_t{256} << 20;

// Loads the named BMP file into the given bitmap, or into a new one when
// bitmap is null. A bitmap the loader created is freed if loading fails; the
// caller's bitmap is never freed. Raises EFOpenError when the file cannot be
// opened.
TBitmap* LoadBitmapFromFile(const std::string& file_name, TBitmap* bitmap,
                            TBitmapUse use = TBitmapUse::Image);

// The same from a stream standing at the file's first byte ("BM"); the file
// runs to the stream's end. Before a top-down or RLE8 file is converted in
// memory, its headers are checked against the file: bfType "BM", an info
// header that ends inside the file, a pixel offset inside the file and one
// plane. A file that fails is one the platform reader refuses anyway; it is
// refused at once with EInvalidGraphic, before anything is sized from it.
TBitmap* LoadBitmapFromStream(TStream& source, TBitmap* bitmap, TBitmapUse use = TBitmapUse::Image);

// Rewrites a top-down uncompressed file bottom-up. working holds the file
// header and the first 40 bytes of the info header, read from source; source
// stands just after them.
void NormalizeTopDown(TMemoryStream& working, TStream& source);

// Expands an RLE8 file into an uncompressed 8-bit file, with the same inputs
// as NormalizeTopDown.
void ExpandRle8(TMemoryStream& working, TStream& source);

// Bytes of the pixels that ExpandRle8 would make of these headers (rows x
// stride), or -1 for headers it refuses.
int64_t Rle8ExpandedPixelBytes(const BmpInfoHeader& info);

// ExpandRle8 without the pixels: the same checks and the same bytes up to
// bfOffBits, with biHeight 0, so that the platform reader finds the same
// headers and colour table and no rows. The compressed data is not read.
void ExpandRle8WithoutPixels(TMemoryStream& working, TStream& source);

// The pixel format of a bitmap, looking behind pfCustom at the DIB section.
TPixelFormat RealPixelFormat(const TBitmap& bitmap);

// Copies a rectangle between a tight buffer (rows from the top down, each
// (Right - Left) x bytes-per-pixel bytes) and the bitmap, clipped to the
// bitmap. to_buffer true copies from the bitmap into the buffer.
void TransferBitmapRect(uint8_t* buffer, TBitmap& bitmap, const TRect& rect, bool to_buffer);

// Fills the whole bitmap from a tight buffer of Width x Height pixels.
void SetBitmapData(const uint8_t* buffer, TBitmap& bitmap);
