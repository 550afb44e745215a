// The platform bitmap's pixel storage: sizes whose storage cannot be had.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace {

TBitmapFormat Format(uint16_t bit_count) {
  TBitmapFormat format;
  format.handle_type = bmDIB;
  format.bit_count = bit_count;
  if (bit_count == 8) format.colors.assign(256, TRGBQuad{1, 2, 3, 0});
  return format;
}

// The storage of a frame of the largest TIL size, and of sizes whose byte
// count passes 2^32 (and would wrap to a few bytes in 32-bit arithmetic), is
// refused as the system refuses a bitmap it cannot create: the bitmap is left
// without pixels and with its format, and takes a size that fits afterwards.
TEST(BitmapStorage, SizesBeyondWhatCanBeHadAreRefusedCleanly) {
  const struct {
    const char* name;
    uint16_t bits;
    int width, height;
  } cases[] = {
      {"largest TIL frame, 65535 x 65535", 8, 65535, 65535},
      {"exactly 4 GiB: 0 in 32 bits", 8, 65536, 65536},
      {"4 GiB + 16: 16 in 32 bits", 8, 0x40000001, 4},
      {"32 bits per pixel, 4 GiB", 32, 32768, 32768},
      {"largest sides", 32, INT32_MAX, INT32_MAX},
      {"just over 2 GiB - 1", 8, 65536, 32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    bitmap.SetFormat(Format(c.bits));
    bitmap.SetWidth(c.width);  // no height yet: nothing to allocate
    EXPECT_EQ(bitmap.Width(), c.width);
    // The check without a bitmap answers as the sizing does.
    EXPECT_THROW(CheckBitmapStorage(Format(c.bits), c.width, c.height), EOutOfResources);
    EXPECT_NO_THROW(CheckBitmapStorage(Format(c.bits), 3, 2));
    try {
      bitmap.SetHeight(c.height);
      ADD_FAILURE() << "storage of " << c.width << " x " << c.height << " was accepted";
    } catch (const EOutOfResources& e) {
      EXPECT_EQ(e.Message(), "An image of " + std::to_string(c.width) + " x " +
                                 std::to_string(c.height) +
                                 " pixels is too large for this build (more than 2 GiB of pixels)");
    }
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Bits(), nullptr);
    EXPECT_EQ(bitmap.Format().bit_count, c.bits);
    EXPECT_EQ(bitmap.Format().colors.size(), c.bits == 8 ? 256u : 0u);

    bitmap.SetSize(3, 2);
    ASSERT_NE(bitmap.Bits(), nullptr);
    EXPECT_EQ(bitmap.RowStride(), c.bits == 8 ? 4 : 12);
    bitmap.ScanLine(0)[0] = 9;
    EXPECT_EQ(bitmap.Bits()[bitmap.RowStride()], 9);  // the top row is stored last
  }
}

}  // namespace
