// The BMP file layout, stated once for the reader, the writer, the loader and
// the RLE8 expansion. Every field is little-endian; offsets are from the
// start of each part.
//
// The BMP module in platform/ is this layout and, beside it:
//   bmp_pixel.h        the colour of a pixel in every uncompressed layout
//   bitmap.h           TBitmap, the image in memory
//   bitmap_reader.cc   TBitmap::LoadFromStream, the checked reader
//   bitmap_file.h      the writer: a file's head and one gathered write
//   bitmap_writer.cc   its body and TBitmap::SaveToFile
// lib/MzGraphics.h builds the program's loading and pixel moves on it.
//
//   file header   14   0 bfType "BM"  2 bfSize u32  6 bfReserved1 u16
//                      8 bfReserved2 u16  10 bfOffBits u32
//   core header   12   0 bcSize u32 = 12  4 bcWidth u16  6 bcHeight u16
//                      8 bcPlanes u16  10 bcBitCount u16
//   info header   40   0 biSize u32  4 biWidth i32  8 biHeight i32 (< 0: top
//                      row first)  12 biPlanes u16  14 biBitCount u16
//                      16 biCompression u32  20 biSizeImage u32
//                      24 biXPelsPerMeter i32  28 biYPelsPerMeter i32
//                      32 biClrUsed u32  36 biClrImportant u32
//   longer info headers repeat the 40 bytes and add:
//                 52   40 red, green, blue masks 3 x u32
//                 56   52 alpha mask u32
//                 108  56 colour space u32, endpoints 9 x i32, gamma 3 x u32
//                 124  108 intent, profile offset, profile size, reserved u32
//   masks         12   3 x u32 after a 40-byte info header, BI_BITFIELDS only
//   colour table       core: entries of 3 bytes B, G, R; info: 4 bytes B, G, R, 0
//   pixels             rows of BmpRowStride bytes, bottom row first unless
//                      biHeight < 0, from bfOffBits on
#pragma once

#include <cstdint>

// Compression values of biCompression.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// Sizes of the parts, and the header sizes the reader and the writer name
// (the longer forms above are read through their first 52 bytes).
constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpCoreHeaderSize = 12;
constexpr uint32_t kBmpInfoHeaderSize = 40;
constexpr uint32_t kBmpInfoV2HeaderSize = 52;  // with the colour masks
constexpr uint32_t kBmpMasksSize = 12;
constexpr uint32_t kBmpCoreEntrySize = 3;
constexpr uint32_t kBmpInfoEntrySize = 4;
// The file header and a 40-byte info header: what every Windows-layout file
// starts with.
constexpr uint32_t kBmpHeadersSize = kBmpFileHeaderSize + kBmpInfoHeaderSize;

// Bytes of one stored row: bit count x width raised to a multiple of 32 bits.
constexpr int64_t BmpRowStride(int64_t bit_count, int64_t width) {
  return ((bit_count * width + 31) & ~int64_t{31}) / 8;
}

// Little-endian fields at a byte address.
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline int32_t GetLEI32(const uint8_t* p) { return static_cast<int32_t>(GetLE32(p)); }
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  PutLE16(p, static_cast<uint16_t>(v));
  PutLE16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The "BM" that starts every file, as its first little-endian u16.
constexpr uint16_t kBmpSignature = 0x4D42;

// Each header's fields, F(offset, type, name, initial value): the structs
// below and the readers and writers in bmp_layout.cc are made from these
// lists, so that every offset is written down once.
#define QUORVEL_BMP_FILE_HEADER(F)      \
  F(0, uint16_t, bfType, kBmpSignature) \
  F(2, uint32_t, bfSize, 0)             \
  F(6, uint16_t, bfReserved1, 0)        \
  F(8, uint16_t, bfReserved2, 0)        \
  F(10, uint32_t, bfOffBits, 0)
#define QUORVEL_BMP_CORE_HEADER(F)           \
  F(0, uint32_t, bcSize, kBmpCoreHeaderSize) \
  F(4, uint16_t, bcWidth, 0)                 \
  F(6, uint16_t, bcHeight, 0)                \
  F(8, uint16_t, bcPlanes, 1)                \
  F(10, uint16_t, bcBitCount, 0)
#define QUORVEL_BMP_INFO_HEADER(F)           \
  F(0, uint32_t, biSize, kBmpInfoHeaderSize) \
  F(4, int32_t, biWidth, 0)                  \
  F(8, int32_t, biHeight, 0)                 \
  F(12, uint16_t, biPlanes, 1)               \
  F(14, uint16_t, biBitCount, 0)             \
  F(16, uint32_t, biCompression, BI_RGB)     \
  F(20, uint32_t, biSizeImage, 0)            \
  F(24, int32_t, biXPelsPerMeter, 0)         \
  F(28, int32_t, biYPelsPerMeter, 0)         \
  F(32, uint32_t, biClrUsed, 0)              \
  F(36, uint32_t, biClrImportant, 0)
#define QUORVEL_BMP_COLOR_MASKS(F) \
  F(0, uint32_t, red, 0)           \
  F(4, uint32_t, green, 0)         \
  F(8, uint32_t, blue, 0)
#define QUORVEL_BMP_MEMBER(at, type, name, initial) type name = initial;

// The 14-byte file header.
struct BmpFileHeader {
  QUORVEL_BMP_FILE_HEADER(QUORVEL_BMP_MEMBER)
};

// The 12-byte BITMAPCOREHEADER.
struct BmpCoreHeader {
  QUORVEL_BMP_CORE_HEADER(QUORVEL_BMP_MEMBER)
};

// The 40-byte BITMAPINFOHEADER, also the start of every longer form.
struct BmpInfoHeader {
  QUORVEL_BMP_INFO_HEADER(QUORVEL_BMP_MEMBER)
};

// The red, green and blue masks of a BI_BITFIELDS image: inside an info
// header of 52 bytes or more, after a 40-byte one.
struct BmpColorMasks {
  QUORVEL_BMP_COLOR_MASKS(QUORVEL_BMP_MEMBER)
};

// Each reader takes the part's bytes, each writer fills them; the caller has
// checked that the part's size is there.
BmpFileHeader ReadBmpFileHeader(const uint8_t* p);
void WriteBmpFileHeader(uint8_t* p, const BmpFileHeader& h);
BmpCoreHeader ReadBmpCoreHeader(const uint8_t* p);
void WriteBmpCoreHeader(uint8_t* p, const BmpCoreHeader& h);
BmpInfoHeader ReadBmpInfoHeader(const uint8_t* p);
void WriteBmpInfoHeader(uint8_t* p, const BmpInfoHeader& h);
BmpColorMasks ReadBmpColorMasks(const uint8_t* p);
void WriteBmpColorMasks(uint8_t* p, const BmpColorMasks& m);

// The file header and the 40-byte info header: the kBmpHeadersSize bytes
// that the loader and the RLE8 expansion read and rewrite.
struct BmpHeaders {
  BmpFileHeader file;
  BmpInfoHeader info;
};
BmpHeaders ReadBmpHeaders(const uint8_t* p);
void WriteBmpHeaders(uint8_t* p, const BmpHeaders& h);
