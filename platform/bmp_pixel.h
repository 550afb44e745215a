// The colour of a pixel in every layout a BMP file stores uncompressed, and
// the facts of those layouts (which depths exist, which take masks, how many
// colour-table entries a depth has). The reader, the writer, the loader, the
// pixel transfer and pack's frame reading take these facts from here.
//
//   1, 2, 4, 8 bits   indices into the colour table, the leftmost pixel in
//                     the high bits of a byte
//   16 bits BI_RGB    5-5-5: red 0x7C00, green 0x03E0, blue 0x001F
//   24 bits           blue, green, red
//   32 bits BI_RGB    blue, green, red and a byte that is ignored
//   16, 32 bits       BI_BITFIELDS: each channel where its mask says,
//                     scaled to 8 bits by rounding
#pragma once

#include <bit>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/bmp_layout.h"

// A colour as 0xRRGGBB.
using RgbColour = uint32_t;

// Red, green and blue masks of the layouts with names.
constexpr uint32_t kBmpMasks555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t kBmpMasks565[3] = {0xF800, 0x07E0, 0x001F};
constexpr uint32_t kBmpMasks888[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};

inline bool SameBmpMasks(const uint32_t* a, const uint32_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

inline bool IsBmpUncompressed(uint32_t compression) {
  return compression == BI_RGB || compression == BI_BITFIELDS;
}

// True for a depth whose pixels are colour-table indices.
inline bool IsBmpIndexedDepth(int bit_count) { return bit_count >= 1 && bit_count <= 8; }

// True for the depths of an uncompressed image; of these only 16 and 32
// bits take BI_BITFIELDS.
inline bool IsBmpPixelDepth(int bit_count) {
  switch (bit_count) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}
inline bool BmpDepthTakesMasks(int bit_count) { return bit_count == 16 || bit_count == 32; }

// Entries of a full colour table: 2^bits for an indexed depth, none above.
inline uint32_t BmpFullColourCount(int bit_count) {
  return IsBmpIndexedDepth(bit_count) ? uint32_t{1} << bit_count : 0;
}

inline RgbColour BmpEntryColour(const TRGBQuad& q) {
  return RgbColour{q.red} << 16 | RgbColour{q.green} << 8 | q.blue;
}

// Index of pixel x in a stored row of 1, 2, 4 or 8 bits per pixel.
inline uint8_t BmpIndexAt(const uint8_t* row, int x, int bits) {
  if (bits == 8) return row[x];
  const int bit = x * bits;
  const int shift = 8 - bits - (bit & 7);
  return static_cast<uint8_t>((row[bit >> 3] >> shift) & ((1 << bits) - 1));
}

// One colour channel of a 16- or 32-bit pixel, scaled to 8 bits by rounding.
class BmpChannel {
 public:
  explicit BmpChannel(uint32_t mask) : mask_(mask) {
    if (mask) {
      shift_ = std::countr_zero(mask);
      max_ = mask >> shift_;
    }
  }
  uint32_t Scale(uint32_t pixel) const {
    if (max_ == 0) return 0;
    const uint64_t v = (pixel & mask_) >> shift_;
    if (max_ == 255) return static_cast<uint32_t>(v);
    return static_cast<uint32_t>((v * 255 + max_ / 2) / max_);
  }

 private:
  uint32_t mask_ = 0;
  int shift_ = 0;
  uint32_t max_ = 0;  // the channel's largest value; 0 for an empty mask
};

// The colours of an indexed layout: the table's first 256 entries, black
// after them.
struct BmpTableColours {
  RgbColour table[256] = {};
  int bits = 8;

  explicit BmpTableColours(const TBitmapFormat& format) : bits(format.bit_count) {
    for (size_t i = 0; i < format.colors.size() && i < 256; ++i)
      table[i] = BmpEntryColour(format.colors[i]);
  }
  RgbColour operator()(const uint8_t* row, int x) const { return table[BmpIndexAt(row, x, bits)]; }
};

// Calls visit(colour_at) once, colour_at(row, x) giving the colour of pixel
// x of a stored row of this format, made for the format's layout so that a
// walk over many pixels tests the layout once. The format is one the reader
// accepts for an uncompressed image (IsBmpPixelDepth).
template <typename Visit>
void VisitBmpPixelColours(const TBitmapFormat& format, Visit&& visit) {
  const int bits = format.bit_count;
  if (IsBmpIndexedDepth(bits)) return visit(BmpTableColours(format));
  if (bits == 24) {
    return visit([](const uint8_t* row, int x) {
      const uint8_t* p = row + 3 * x;
      return RgbColour{p[2]} << 16 | RgbColour{p[1]} << 8 | p[0];
    });
  }
  if (bits == 32 && format.compression == BI_RGB) {
    // Blue, green, red and a fourth byte that is ignored.
    return visit([](const uint8_t* row, int x) {
      const uint8_t* p = row + 4 * x;
      return RgbColour{p[2]} << 16 | RgbColour{p[1]} << 8 | p[0];
    });
  }
  // Bit fields of 16 or 32 bits, and the 5-5-5 layout of 16-bit BI_RGB.
  const uint32_t* masks = format.compression == BI_BITFIELDS ? format.masks : kBmpMasks555;
  const BmpChannel red(masks[0]), green(masks[1]), blue(masks[2]);
  const int bytes = bits / 8;
  visit([=](const uint8_t* row, int x) {
    const uint8_t* p = row + bytes * x;
    uint32_t pixel = uint32_t{p[0]} | uint32_t{p[1]} << 8;
    if (bytes == 4) pixel |= uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return red.Scale(pixel) << 16 | green.Scale(pixel) << 8 | blue.Scale(pixel);
  });
}
