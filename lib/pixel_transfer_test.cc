#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "lib/MzGraphics.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t k565[3] = {0xF800, 0x07E0, 0x001F};
constexpr uint32_t k555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t k444[3] = {0x0F00, 0x00F0, 0x000F};
constexpr uint32_t k888[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
constexpr uint32_t k888Swapped[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
constexpr uint32_t kNoMasks[3] = {0, 0, 0};

// A zero-filled bitmap of the given layout.
void MakeBitmap(TBitmap& bitmap, uint16_t bit_count, int width, int height,
                uint32_t compression = BI_RGB, const uint32_t* masks = kNoMasks,
                TBitmapHandleType handle_type = bmDIB) {
  TBitmapFormat format;
  format.handle_type = handle_type;
  format.bit_count = bit_count;
  format.compression = compression;
  for (int i = 0; i < 3; ++i) format.masks[i] = masks[i];
  bitmap.SetFormat(format);
  bitmap.SetSize(width, height);
}

// A pixel layout that a table of cases runs through.
struct Layout {
  const char* name;
  uint16_t bit_count;
  uint32_t compression;
  const uint32_t* masks;
  TBitmapHandleType handle_type = bmDIB;
};

void MakeBitmap(TBitmap& bitmap, const Layout& layout, int width, int height) {
  MakeBitmap(bitmap, layout.bit_count, width, height, layout.compression, layout.masks,
             layout.handle_type);
}

// The layouts that pixels are moved in and out of, and those refused.
const Layout kTransferred[] = {
    {"8 bit", 8, BI_RGB, kNoMasks},
    {"16 bit 5-6-5", 16, BI_BITFIELDS, k565},
    {"16 bit 5-5-5 bit fields", 16, BI_BITFIELDS, k555},
    {"16 bit plain", 16, BI_RGB, kNoMasks},
    {"24 bit", 24, BI_RGB, kNoMasks},
    {"32 bit", 32, BI_RGB, kNoMasks},
    {"32 bit 8-8-8 bit fields", 32, BI_BITFIELDS, k888},
};
// The layouts refused, with the cause the assertion box names.
struct Refusal {
  Layout layout;
  const char* cause;
};
const Refusal kRefused[] = {
    {{"1 bit", 1, BI_RGB, kNoMasks}, "the image has 1 bit per pixel"},
    {{"4 bit", 4, BI_RGB, kNoMasks}, "the image has 4 bits per pixel"},
    {{"16 bit 4-4-4", 16, BI_BITFIELDS, k444},
     "the image has bit-field masks of no standard layout"},
    {{"32 bit swapped bit fields", 32, BI_BITFIELDS, k888Swapped},
     "the image has bit-field masks of no standard layout"},
    {{"device-dependent with pixels", 8, BI_RLE8, kNoMasks, bmDDB},
     "the image has no pixel format of its own (an empty file, or pixels it cannot decode)"},
};

// The stored bytes of image row y, alignment included.
Bytes Row(TBitmap& bitmap, int y) {
  const uint8_t* p = bitmap.ScanLine(y);
  return Bytes(p, p + bitmap.RowStride());
}

Bytes AllPixels(const TBitmap& bitmap) {
  return Bytes(bitmap.Bits(), bitmap.Bits() + bitmap.RowStride() * bitmap.Height());
}

// 1, 2, 3, ... : every byte tells where it came from.
Bytes Counting(size_t size, uint8_t first = 1) {
  Bytes b(size);
  std::iota(b.begin(), b.end(), first);
  return b;
}

}  // namespace

TEST(RealPixelFormat, LooksBehindCustomFormats) {
  struct Case {
    Layout layout;
    int size;
    TPixelFormat expected;
  };
  const Case cases[] = {
      {{"1 bit", 1, BI_RGB, kNoMasks}, 4, pf1bit},
      {{"4 bit", 4, BI_RGB, kNoMasks}, 4, pf4bit},
      {{"8 bit", 8, BI_RGB, kNoMasks}, 4, pf8bit},
      {{"16 bit plain", 16, BI_RGB, kNoMasks}, 4, pf15bit},
      {{"16 bit 5-6-5", 16, BI_BITFIELDS, k565}, 4, pf16bit},
      {{"16 bit 5-5-5 given as bit fields", 16, BI_BITFIELDS, k555}, 4, pf15bit},
      {{"16 bit 4-4-4", 16, BI_BITFIELDS, k444}, 4, pfCustom},
      {{"24 bit", 24, BI_RGB, kNoMasks}, 4, pf24bit},
      {{"32 bit plain", 32, BI_RGB, kNoMasks}, 4, pf32bit},
      {{"32 bit 8-8-8 bit fields", 32, BI_BITFIELDS, k888}, 4, pf32bit},
      {{"32 bit swapped bit fields", 32, BI_BITFIELDS, k888Swapped}, 4, pfCustom},
      {{"device-dependent", 8, BI_RLE8, kNoMasks, bmDDB}, 4, pfDevice},
      // Without pixels there is no DIB section to look behind.
      {{"empty 5-5-5", 16, BI_BITFIELDS, k555}, 0, pfCustom},
  };
  for (const Case& c : cases) {
    TBitmap bitmap;
    MakeBitmap(bitmap, c.layout, c.size, c.size);
    EXPECT_EQ(RealPixelFormat(bitmap), c.expected) << c.layout.name;
  }
}

TEST(TransferBitmapRect, ClipsAtTheTopLeft) {
  // (-2, -3, 4, 5) on 10 x 10: buffer rows of 6 bytes; buffer rows 0 to 2 and
  // the first 2 bytes of every row are skipped; bitmap rows 0 to 4, columns
  // 0 to 3 are copied.
  TBitmap bitmap;
  MakeBitmap(bitmap, 8, 10, 10);
  const Bytes buffer = Counting(8 * 6);
  Bytes source = buffer;
  TransferBitmapRect(source.data(), bitmap, TRect{-2, -3, 4, 5}, false);
  EXPECT_EQ(source, buffer);
  for (int y = 0; y < 10; ++y) {
    Bytes expected(12, 0);
    for (int x = 0; x < 4 && y < 5; ++x) expected[x] = buffer[(y + 3) * 6 + (x + 2)];
    EXPECT_EQ(Row(bitmap, y), expected) << "row " << y;
  }

  // Back into a buffer: the skipped bytes are not written.
  Bytes back(8 * 6, 0xEE);
  TransferBitmapRect(back.data(), bitmap, TRect{-2, -3, 4, 5}, true);
  for (size_t i = 0; i < back.size(); ++i) {
    const bool copied = i / 6 >= 3 && i % 6 >= 2;
    EXPECT_EQ(back[i], copied ? buffer[i] : 0xEE) << "byte " << i;
  }
}

TEST(TransferBitmapRect, ClipsAtTheBottomRight) {
  // (7, 8, 12, 13) on 10 x 10: 3 of each 5-byte buffer row and 2 of its 5
  // rows lie on the bitmap.
  TBitmap bitmap;
  MakeBitmap(bitmap, 8, 10, 10);
  const Bytes buffer = Counting(5 * 5);
  TransferBitmapRect(const_cast<uint8_t*>(buffer.data()), bitmap, TRect{7, 8, 12, 13}, false);
  for (int y = 0; y < 10; ++y) {
    Bytes expected(12, 0);  // the alignment bytes 10 and 11 stay 0
    for (int x = 7; x < 10 && y >= 8; ++x) expected[x] = buffer[(y - 8) * 5 + (x - 7)];
    EXPECT_EQ(Row(bitmap, y), expected) << "row " << y;
  }

  Bytes back(5 * 5, 0xEE);
  TransferBitmapRect(back.data(), bitmap, TRect{7, 8, 12, 13}, true);
  for (size_t i = 0; i < back.size(); ++i) {
    const bool copied = i / 5 < 2 && i % 5 < 3;
    EXPECT_EQ(back[i], copied ? buffer[i] : 0xEE) << "byte " << i;
  }
}

TEST(TransferBitmapRect, MovesEveryPixelSize) {
  // Width 3: the rows are padded (3, 6, 9 bytes become 4, 8, 12).
  for (const Layout& c : kTransferred) {
    TBitmap bitmap;
    MakeBitmap(bitmap, c, 3, 2);
    const size_t row = 3 * size_t{c.bit_count} / 8;
    const Bytes buffer = Counting(2 * row);
    SetBitmapData(buffer.data(), bitmap);
    const size_t stride = static_cast<size_t>(bitmap.RowStride());
    Bytes expected(2 * stride, 0);  // bottom row first
    std::memcpy(&expected[0], &buffer[row], row);
    std::memcpy(&expected[stride], &buffer[0], row);
    EXPECT_EQ(AllPixels(bitmap), expected) << c.name;

    Bytes back(buffer.size(), 0);
    TransferBitmapRect(back.data(), bitmap, TRect{0, 0, 3, 2}, true);
    EXPECT_EQ(back, buffer) << c.name;
  }
}

TEST(TransferBitmapRect, RefusesUnsupportedFormatsAndCopiesNothing) {
  for (const auto& [c, cause] : kRefused) {
    TBitmap bitmap;
    MakeBitmap(bitmap, c, 8, 8);
    const Bytes buffer(8 * 8 * 4, 0x5A);
    const Bytes before = bitmap.Bits() ? AllPixels(bitmap) : Bytes();
    try {
      SetBitmapData(buffer.data(), bitmap);
      ADD_FAILURE() << c.name << ": no assertion failure";
    } catch (const EAssertionFailed& e) {
      // The box names the cause, not a place in the code.
      EXPECT_EQ(e.Message(), std::string("Assertion failure (") + cause +
                                 ", whose pixels cannot be copied as whole bytes; 8, 15, 16, 24 "
                                 "or 32 bits per pixel are needed)");
    }
    if (bitmap.Bits()) {
      EXPECT_EQ(AllPixels(bitmap), before) << c.name;
    }
  }
}

TEST(TransferBitmapRect, DoesNothingOutsideTheBitmapWhateverTheFormat) {
  const TRect outside[] = {
      {10, 0, 12, 5}, {0, 10, 5, 12}, {-5, 0, 0, 5}, {0, -5, 5, 0}, {20, 20, 30, 30},
  };
  const TRect inverted[] = {{5, 0, 3, 4}, {0, 5, 4, 2}, {12, 2, 11, 4}};
  Bytes buffer(64 * 64 * 4, 0x5A);

  TBitmap unsupported;
  MakeBitmap(unsupported, 1, 10, 10);
  for (const TRect& r : outside)
    EXPECT_NO_THROW(TransferBitmapRect(buffer.data(), unsupported, r, false));

  TBitmap empty;
  for (const int w : {0, 10}) {
    MakeBitmap(empty, 1, w, 10 - w);
    EXPECT_NO_THROW(TransferBitmapRect(buffer.data(), empty, TRect{0, 0, 10, 10}, false));
    MakeBitmap(empty, 8, w, 10 - w, BI_RLE8, kNoMasks, bmDDB);
    EXPECT_NO_THROW(SetBitmapData(buffer.data(), empty));
  }

  TBitmap bitmap;
  MakeBitmap(bitmap, 8, 10, 10);
  for (const TRect& r : outside) TransferBitmapRect(buffer.data(), bitmap, r, false);
  for (const TRect& r : inverted) TransferBitmapRect(buffer.data(), bitmap, r, false);
  EXPECT_EQ(AllPixels(bitmap), Bytes(12 * 10, 0));
}

TEST(TransferBitmapRect, RoundTripLeavesTheBitmapUnchanged) {
  TBitmap bitmap;
  MakeBitmap(bitmap, 24, 7, 5);
  const Bytes image = Counting(7 * 5 * 3, 3);
  SetBitmapData(image.data(), bitmap);
  const Bytes before = AllPixels(bitmap);
  // Columns -1..4 and rows 2..8 of a 7 x 5 image: column -1 and rows 5..8
  // lie outside and are clipped away.
  const TRect rect{-1, 2, 5, 9};
  const int rect_width = 6;
  Bytes buffer(static_cast<size_t>(rect_width * 3 * 7), 0xEE);
  TransferBitmapRect(buffer.data(), bitmap, rect, true);
  // The pixels inside came from the image (rows from the top, as given).
  for (int y = 2; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(buffer[((y - 2) * rect_width + x + 1) * 3 + c], image[(y * 7 + x) * 3 + c])
            << "pixel (" << x << ", " << y << ") channel " << c;
  TransferBitmapRect(buffer.data(), bitmap, rect, false);
  EXPECT_EQ(AllPixels(bitmap), before);
  // And the way back writes: a changed pixel of the buffer changes the image.
  buffer[(1 * rect_width + 3) * 3] ^= 0xFF;  // pixel (2, 3)
  TransferBitmapRect(buffer.data(), bitmap, rect, false);
  EXPECT_NE(AllPixels(bitmap), before);
  TransferBitmapRect(buffer.data(), bitmap, rect, true);
  EXPECT_EQ(buffer[(1 * rect_width + 3) * 3], image[(3 * 7 + 2) * 3] ^ 0xFF);
}

TEST(TransferBitmapRect, RefusesRectanglesNoBufferCanHold) {
  // The skipped rows alone would span more than 2^64 bytes.
  TBitmap bitmap;
  MakeBitmap(bitmap, 32, 4, 4);
  uint8_t byte = 0;
  EXPECT_THROW(
      TransferBitmapRect(&byte, bitmap, TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, true),
      EAssertionFailed);
  EXPECT_EQ(AllPixels(bitmap), Bytes(4 * 4 * 4, 0));
}

TEST(SetBitmapData, FillsTheImageTopRowFirst) {
  TBitmap bitmap;
  MakeBitmap(bitmap, 8, 5, 3);
  const Bytes frame = Counting(5 * 3);
  SetBitmapData(frame.data(), bitmap);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(bitmap.ScanLine(y)[x], frame[y * 5 + x]);
  // Bottom-up storage: the image's last row is stored first.
  EXPECT_EQ(Bytes(bitmap.Bits(), bitmap.Bits() + 8), (Bytes{11, 12, 13, 14, 15, 0, 0, 0}));
}
