/*
 * Checks the colour read from single pixels of hand-made stored rows, for indexed, direct and
 * masked layouts. Each case builds a format with Layout, and ColourOf hands it to
 * VisitBmpPixelColours and asks the resulting reader for one pixel. The cases share one loop, so a
 * failure is told apart by the case's name.
 */
#include "platform/bmp_pixel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Masks matter only with BI_BITFIELDS; for BI_RGB the pixel reader ignores them, so those cases
// leave the list empty.
TBitmapFormat Layout(uint16_t bits, uint32_t compression = BI_RGB, std::vector<uint32_t> masks = {},
                     std::vector<TRGBQuad> colors = {}) {
  TBitmapFormat f;
  f.handle_type = bmDIB;
  f.bit_count = bits;
  f.compression = compression;
  for (size_t i = 0; i < masks.size(); ++i) f.masks[i] = masks[i];
  f.colors = std::move(colors);
  return f;
}

RgbColour ColourOf(const TBitmapFormat& format, const std::vector<uint8_t>& row, int x) {
  // Were the visitor not called, this value would come back and match no expected colour.
  RgbColour colour = 0xFFFFFFFFu;  // no colour of 24 bits
  VisitBmpPixelColours(format, [&](const auto& colour_at) { colour = colour_at(row.data(), x); });
  return colour;
}

TEST(BmpPixelColours, EachLayoutGivesThePixelsColour) {
  // Table entries are blue, green, red.
  const std::vector<TRGBQuad> table = {
      {0, 0, 0, 0}, {0x33, 0x22, 0x11, 0}, {0x66, 0x55, 0x44, 0}, {0x99, 0x88, 0x77, 0}};
  // The low nibble of 0x3A is 10, so only entry 10 needs a colour; reading the high nibble by
  // mistake would give entry 3, black.
  std::vector<TRGBQuad> sixteen(16);
  sixteen[10] = {0xCC, 0xBB, 0xAA, 0};
  // Scaling is (v * 255 + max / 2) / max in whole numbers: 16 of 31 gives 4095 / 31 = 132 = 0x84,
  // 32 of 63 gives 8191 / 63 = 130 = 0x82, and 2 of 3 gives 511 / 3 = 170 = 0xAA. An empty mask
  // gives 0. In the 2-bit case 0x1B is 00 01 10 11, so pixel 2 is index 2.
  const struct {
    const char* name;
    TBitmapFormat format;
    std::vector<uint8_t> row;
    int x;
    RgbColour want;
  } cases[] = {
      {"1-bit, leftmost pixel in the high bit", Layout(1, BI_RGB, {}, table), {0x40}, 1, 0x112233},
      {"1-bit, a clear bit", Layout(1, BI_RGB, {}, table), {0x40}, 0, 0x000000},
      {"2-bit, third pixel", Layout(2, BI_RGB, {}, table), {0x1B}, 2, 0x445566},
      {"4-bit, high nibble first", Layout(4, BI_RGB, {}, sixteen), {0x3A}, 1, 0xAABBCC},
      {"8-bit, past the table is black", Layout(8, BI_RGB, {}, table), {1, 200}, 1, 0x000000},
      {"8-bit", Layout(8, BI_RGB, {}, table), {1, 3}, 1, 0x778899},
      {"16-bit BI_RGB is 5-5-5, full", Layout(16), {0, 0, 0xFF, 0x7F}, 1, 0xFFFFFF},
      {"16-bit BI_RGB rounds 16 of 31", Layout(16), {0x10, 0x42}, 0, 0x848484},
      {"16-bit 5-6-5, red",
       Layout(16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}),
       {0x00, 0xF8},
       0,
       0xFF0000},
      {"16-bit 5-6-5, green 32 of 63",
       Layout(16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}),
       {0x00, 0x04},
       0,
       0x008200},
      {"24-bit, blue first", Layout(24), {9, 9, 9, 1, 2, 3}, 1, 0x030201},
      {"32-bit BI_RGB, fourth byte ignored", Layout(32), {1, 2, 3, 0xFF}, 0, 0x030201},
      {"32-bit bit fields, red low",
       Layout(32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}),
       {0x11, 0x22, 0x33, 0x44},
       0,
       0x112233},
      {"32-bit, 2-bit red, empty green and blue",
       Layout(32, BI_BITFIELDS, {0xC0000000, 0, 0}),
       {0xFF, 0xFF, 0xFF, 0xBF},
       0,
       0xAA0000},
  };
  for (const auto& c : cases) EXPECT_EQ(ColourOf(c.format, c.row, c.x), c.want) << c.name;
}

}  // namespace
