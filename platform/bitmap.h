// A device-independent bitmap in memory: the drawing surface that frames are
// copied into and saved from, and what the palette image is loaded into.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/bmp_layout.h"

class TStream;

// Pixel formats, in this order.
enum TPixelFormat {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};

// A DIB keeps its pixels; a device-dependent bitmap (what a compressed file
// other than RLE8 becomes) has a size but no palette indices to reach.
enum TBitmapHandleType { bmDIB, bmDDB };

// The file layout a bitmap was loaded from, which its saved files repeat:
// the 40-byte BITMAPINFOHEADER with 4-byte colour entries, or the 12-byte
// BITMAPCOREHEADER with 3-byte entries.
enum class THeaderVariant { Windows, Core };

// Where LoadFromStream takes the pixels from: right after the colour table
// (the platform reader's own rule), or at bfOffBits whenever that offset lies
// inside the file and at or after the end of the headers, masks and colour
// table, as other BMP readers take them; elsewhere right after the table.
enum class TPixelStart { AfterColorTable, AtOffBits };

// One colour-table entry.
struct TRGBQuad {
  uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};

// Everything about a bitmap but its size and pixels.
struct TBitmapFormat {
  TBitmapHandleType handle_type = bmDDB;
  THeaderVariant header_variant = THeaderVariant::Windows;
  uint16_t bit_count = 0;  // 0 for a bitmap that was never given a format
  uint32_t compression = BI_RGB;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue, for BI_BITFIELDS
  std::vector<TRGBQuad> colors;   // 256 entries for an 8-bit bitmap
  // The colour table entries a loaded file holds, before the black ones
  // that fill an indexed table up to 2^bits; 0 when all are its own.
  uint32_t table_entries = 0;
};

// What GetObject reports of a DIB section: the facts RealPixelFormat needs.
struct TDibSection {
  uint16_t bit_count = 0;
  uint32_t compression = BI_RGB;
  uint32_t masks[3] = {0, 0, 0};
};

// The bitmap. Pixel rows are stored bottom-up, each padded to a multiple of
// 4 bytes, exactly as a BMP file stores them, so a save is one block write.
class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Setting a dimension drops the pixels. When both dimensions are then
  // above 0, a DIB gets fresh storage, all zero; a size whose storage cannot
  // be had (or exceeds 2 GiB - 1: RaiseImageTooLarge) raises EOutOfResources and leaves the
  // bitmap without pixels. Format, colour table and header variant stay.
  void SetWidth(int width);
  void SetHeight(int height);
  void SetSize(int width, int height);

  bool Empty() const { return width_ == 0 || height_ == 0; }
  TPixelFormat PixelFormat() const;
  TBitmapHandleType HandleType() const { return format_.handle_type; }
  const TBitmapFormat& Format() const { return format_; }
  // Replaces the format; drops size and pixels.
  void SetFormat(TBitmapFormat format);

  // The facts of the DIB section behind the bitmap; false for a
  // device-dependent or empty bitmap, as GetObject gives 0 for them.
  bool GetDibSection(TDibSection& section) const;

  // Bytes of one stored row: bit count x width raised to a multiple of 32
  // bits.
  int64_t RowStride() const;
  // Address of image row y (0 the top row), for direct reading and writing.
  // Raises EInvalidGraphic for a row outside the image or a bitmap without
  // pixel storage.
  uint8_t* ScanLine(int y);
  // The whole pixel block: Height rows of RowStride bytes, the bottom row first.
  const uint8_t* Bits() const { return pixels_.get(); }
  uint8_t* Bits() { return pixels_.get(); }

  // Reads one BMP file from the stream's position to its end (bitmap_reader.cc).
  void LoadFromStream(TStream& stream, TPixelStart start = TPixelStart::AfterColorTable);
  // Creates or truncates the file and writes the bitmap as a BMP file; an
  // empty bitmap leaves a 0-byte file (bitmap_writer.cc).
  void SaveToFile(const std::string& file_name);

 private:
  void Reallocate();
  // Sets the format and size for a load that writes every byte of the
  // storage: storage of the same byte size is kept, not allocated again.
  void SizeForLoad(TBitmapFormat format, int width, int height);

  // Frees the calloc'd pixel block.
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  TBitmapFormat format_;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<uint8_t, FreeDeleter> pixels_;
};

// Raises EOutOfResources for an image whose pixels pass the 2 GiB - 1 bytes
// this build gives one, saying so ("An image of W x H pixels is too large for
// this build ...").
[[noreturn]] void RaiseImageTooLarge(int64_t width, int64_t height);

// Raises EOutOfResources where a DIB of `format` and this size could not get
// its storage, exactly as sizing one does (the message of RaiseImageTooLarge
// for a size past the limit); takes and keeps nothing, so a
// caller learns whether the system can make an image of that size without
// holding one.
void CheckBitmapStorage(const TBitmapFormat& format, int width, int height);

// A rectangle in pixel coordinates; Right and Bottom are exclusive.
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
