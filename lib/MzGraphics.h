// Bitmap utilities: loading BMP files of every accepted layout into a
// TBitmap, expanding RLE8 images, and moving pixel rectangles between tight
// buffers and bitmaps.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bitmap.h"
#include "platform/streams.h"

// Loads the named BMP file into the given bitmap, or into a new one when
// bitmap is null. A bitmap the loader created is freed if loading fails; the
// caller's bitmap is never freed. Raises EFOpenError when the file cannot be
// opened.
TBitmap* LoadBitmapFromFile(const std::string& file_name, TBitmap* bitmap);

// The same from a stream standing at the file's first byte ("BM"); the file
// runs to the stream's end.
TBitmap* LoadBitmapFromStream(TStream& source, TBitmap* bitmap);

// Rewrites a top-down uncompressed file bottom-up. working holds the file
// header and the first 40 bytes of the info header, read from source; source
// stands just after them.
void NormalizeTopDown(TMemoryStream& working, TStream& source);

// Expands an RLE8 file into an uncompressed 8-bit file, with the same inputs
// as NormalizeTopDown.
void ExpandRle8(TMemoryStream& working, TStream& source);

// The pixel format of a bitmap, looking behind pfCustom at the DIB section.
TPixelFormat RealPixelFormat(const TBitmap& bitmap);

// Copies a rectangle between a tight buffer (rows from the top down, each
// (Right - Left) x bytes-per-pixel bytes) and the bitmap, clipped to the
// bitmap. to_buffer true copies from the bitmap into the buffer.
void TransferBitmapRect(uint8_t* buffer, TBitmap& bitmap, const TRect& rect, bool to_buffer);

// Fills the whole bitmap from a tight buffer of Width x Height pixels.
void SetBitmapData(const uint8_t* buffer, TBitmap& bitmap);
