/*
 * Checks how TBitmap::LoadFromStream treats BMP data, using files built in memory from a BmpFields
 * description and sometimes cut or patched afterwards. The bytes go from BuildBmp into a memory
 * stream and then into a bitmap, mostly through Load, which turns a raised Exception into its
 * message so that a test can compare plain strings. The cases cover refusals, the pixel format
 * reported, colour tables, row order, mask placement, the start position and zero-sized images. A
 * bitmap is sometimes loaded twice or resized after a load, to check what carries over.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/test_support_bmp.h"

namespace {

// Load hands back just a message, so these texts tell the two refusals apart: EReadError for bytes
// the stream does not hold, EInvalidGraphic for header values the reader rejects.
const char* const kReadError = "Stream read error";
const char* const kInvalid = "Bitmap image is not valid";

// A 2 x 2 8-bit image with four colours.
BmpFields SmallPalette() {
  BmpFields s;
  s.width = 2;
  s.height = 2;
  s.colors_used = 4;
  s.colors = DistinctColors(4);
  // Two rows of 4 bytes: two palette indices, then two bytes of padding. The height is positive,
  // so 1, 2 is the bottom image row and 3, 0 the top one.
  s.pixels = {1, 2, 0, 0, 3, 0, 0, 0};
  return s;
}

// Loads the bytes into the bitmap; returns the error message, or "" when the
// load succeeded.
std::string Load(TBitmap& bitmap, const std::vector<uint8_t>& bytes) {
  TMemoryStream stream;
  FillStream(stream, bytes);
  try {
    bitmap.LoadFromStream(stream);
  } catch (const Exception& e) {
    // Anything not derived from Exception passes through and fails the test by itself.
    return e.Message();
  }
  return "";
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

}  // namespace

TEST(BitmapReader, RefusesBrokenFiles) {
  const std::vector<uint8_t> good = BuildBmp(SmallPalette());
  // File header, info header and four 4-byte entries: 14 + 40 + 16 = 70. A cut to 69 leaves 15
  // bytes for a 16-byte table.
  const size_t table_end = 14 + 40 + 16;
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    const char* message;
  };
  // The small palette image, or a default one, with a change.
  const auto changed = [](const BmpFields& base, const std::function<void(BmpFields&)>& change) {
    // Both are captured by value because the returned function runs later, in the loop over the
    // cases, when the base image and the change passed in as temporaries are gone.
    return [base, change] {
      BmpFields s = base;
      change(s);
      return BuildBmp(s);
    };
  };
  const auto with = [&](const std::function<void(BmpFields&)>& change) {
    return changed(SmallPalette(), change);
  };
  const auto plain = [&](const std::function<void(BmpFields&)>& change) {
    return changed({}, change);
  };
  // The expected message also shows which check came first. A size the stream cannot hold is a
  // read error even where the image would pass the 2 GiB limit too, since the reader compares with
  // the remaining bytes before it looks at that limit.
  const Case cases[] = {
      {"ten bytes", [&] { return Cut(good, 10); }, kReadError},
      {"file header only", [&] { return Cut(good, 14); }, kReadError},
      {"info header cut short", [&] { return Cut(good, 14 + 20); }, kReadError},
      {"colour table cut short", [&] { return Cut(good, table_end - 1); }, kReadError},
      {"pixel block one byte short", [&] { return Cut(good, good.size() - 1); }, kReadError},
      {"not BM", with([](BmpFields& s) { s.type[1] = 'A'; }), kInvalid},
      {"two planes", with([](BmpFields& s) { s.planes = 2; }), kInvalid},
      {"no planes", with([](BmpFields& s) { s.planes = 0; }), kInvalid},
      {"header of 16 bytes", with([](BmpFields& s) { s.header_size = 16; }), kInvalid},
      {"header of 39 bytes", with([](BmpFields& s) { s.header_size = 39; }), kInvalid},
      {"header longer than the file",
       [&] {
         // Byte 17 is the highest of the little-endian header size at bytes 14 to 17, so 0x28
         // becomes 0xFF000028. The reader still gets its 40 header bytes and 12 more as masks,
         // then finds that the rest cannot be skipped.
         std::vector<uint8_t> bytes = good;
         bytes[17] = 0xFF;  // biSize 0xFF000028
         return bytes;
       },
       kReadError},
      {"negative width", with([](BmpFields& s) { s.width = -2; }), kInvalid},
      {"lowest height", with([](BmpFields& s) { s.height = INT32_MIN; }), kInvalid},
      {"3 bits", with([](BmpFields& s) { s.bit_count = 3; }), kInvalid},
      {"64 bits", with([](BmpFields& s) { s.bit_count = 64; }), kInvalid},
      {"0 bits uncompressed", with([](BmpFields& s) { s.bit_count = 0; }), kInvalid},
      {"bit fields at 8 bits", with([](BmpFields& s) { s.compression = BI_BITFIELDS; }), kInvalid},
      {"colour table of 2^32 - 1 entries", with([](BmpFields& s) { s.colors_used = 0xFFFFFFFFu; }),
       kReadError},
      {"masks cut short",
       [] {
         BmpFields s;
         s.bit_count = 16;
         s.compression = BI_BITFIELDS;
         s.masks = {0xF800, 0x07E0, 0x001F};
         // Keeps 8 of the 12 mask bytes that follow the 40-byte header, so the load stops inside
         // the masks, before the colour table.
         return Cut(BuildBmp(s), 14 + 40 + 8);
       },
       kReadError},
      // 3,000,000 x 2,000,000 pixels claimed by a file of a few bytes.
      {"pixel block beyond the stream", plain([](BmpFields& s) {
         // A row takes 9,000,000 bytes and the block 18,000,000,000,000. The reader divides
         // instead of multiplying: 64 bytes left over 2,000,000 rows gives 0, less than one row.
         s.width = 3000000, s.height = 2000000, s.bit_count = 24;
         s.pixels.assign(64, 0);
       }),
       kReadError},
      // A row of 2^32 + 32 bits and a pixel block of 2^32 bytes, given the
      // bytes that 32-bit products would take them for: 4 and 0.
      {"row of 2^32 + 32 bits", plain([](BmpFields& s) {
         // 0x08000001 pixels of 32 bits make a row of 2^29 + 4 bytes, while the stream has 4 left.
         s.width = 0x08000001, s.bit_count = 32;
         s.pixels.assign(4, 0);
       }),
       kReadError},
      {"pixel block of 4 GiB",
       plain([](BmpFields& s) { s.width = 65536, s.height = 16384, s.bit_count = 32; }),
       kReadError},
      {"a top-down pixel block beyond the stream", plain([](BmpFields& s) {
         s.width = 40000, s.height = -40000;
         s.pixels.assign(64, 0);
       }),
       kReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    EXPECT_EQ(Load(bitmap, c.bytes()), c.message);
    // These refusals come before SizeForLoad is reached, so the bitmap still has the zero size it
    // was constructed with.
    EXPECT_TRUE(bitmap.Empty());
  }
}

TEST(BitmapReader, NoBytesLeftGivesEmptyBitmap) {
  TBitmap bitmap;
  ASSERT_EQ(Load(bitmap, BuildBmp(SmallPalette())), "");
  ASSERT_FALSE(bitmap.Empty());
  // With nothing left to read the load succeeds and resets the format, which also drops the size
  // and pixels of the image loaded above.
  EXPECT_EQ(Load(bitmap, {}), "");
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.Bits(), nullptr);

  // A stream standing at its end is as empty.
  TMemoryStream stream;
  FillStream(stream, BuildBmp(SmallPalette()));
  stream.Seek(0, soEnd);
  TBitmap other;
  other.LoadFromStream(stream);
  EXPECT_TRUE(other.Empty());
}

TEST(BitmapReader, PixelFormatFollowsDepthAndCompression) {
  struct Case {
    uint16_t bits;
    uint32_t compression;
    std::vector<uint32_t> masks;
    TPixelFormat format;
  };
  // An uncompressed 16-bit image is pf15bit; pf16bit needs bit fields with the 565 masks, and
  // other masks give pfCustom. At 32 bits, bit fields give pfCustom whatever the masks. Compressed
  // images report pfDevice at any depth, and their depth is not checked, which lets the 0-bit case
  // load.
  const Case cases[] = {
      {1, BI_RGB, {}, pf1bit},
      {2, BI_RGB, {}, pfCustom},
      {4, BI_RGB, {}, pf4bit},
      {8, BI_RGB, {}, pf8bit},
      {16, BI_RGB, {}, pf15bit},
      {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, pf16bit},
      {16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, pfCustom},
      {24, BI_RGB, {}, pf24bit},
      {32, BI_RGB, {}, pf32bit},
      {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, pfCustom},
      {8, BI_RLE8, {}, pfDevice},
      {4, BI_RLE4, {}, pfDevice},
      {0, 4 /* JPEG */, {}, pfDevice},
      {24, 5 /* PNG */, {}, pfDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, compression " << c.compression);
    BmpFields s;
    s.width = 5;
    s.height = 3;
    s.bit_count = c.bits;
    s.compression = c.compression;
    s.masks = c.masks;
    // The colour table is read before the reader turns to the compressed case, so the RLE images
    // need one as well. A full table has 2^bits entries.
    if (c.bits >= 1 && c.bits <= 8) s.colors = DistinctColors(1 << c.bits);
    // Three rows of five pixels, each row rounded up to 4 bytes: at 1 bit, (5 + 31) / 32 * 4 = 4
    // bytes; at 24 bits, (120 + 31) / 32 * 4 = 16.
    s.pixels.assign(static_cast<size_t>((c.bits * 5 + 31) / 32 * 4) * 3, 0x11);
    TBitmap bitmap;
    ASSERT_EQ(Load(bitmap, BuildBmp(s)), "");
    EXPECT_EQ(bitmap.PixelFormat(), c.format);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(bitmap.Format().bit_count, c.bits);
    EXPECT_EQ(bitmap.Format().compression, c.compression);
    if (c.format == pfDevice) {
      EXPECT_EQ(bitmap.HandleType(), bmDDB);
      // A device-dependent bitmap takes the width and height of the file but gets no storage, so
      // the size checks above hold while Bits is null.
      EXPECT_EQ(bitmap.Bits(), nullptr);
    } else {
      EXPECT_EQ(bitmap.HandleType(), bmDIB);
      ASSERT_NE(bitmap.Bits(), nullptr);
      EXPECT_EQ(bitmap.Bits()[0], 0x11);
      for (size_t i = 0; i < c.masks.size(); ++i) EXPECT_EQ(bitmap.Format().masks[i], c.masks[i]);
    }
  }
}

TEST(BitmapReader, EightBitBitmapHoldsFullColourTable) {
  // Three colours of the file, reserved bytes as read, then black.
  BmpFields s = SmallPalette();
  s.colors_used = 3;
  s.colors = DistinctColors(3, 0x77);
  TBitmap bitmap;
  ASSERT_EQ(Load(bitmap, BuildBmp(s)), "");
  const auto& colors = bitmap.Format().colors;
  // The reader resizes an indexed table to 2^bits entries, and the added ones are zero, so any
  // 8-bit index has an entry.
  ASSERT_EQ(colors.size(), 256u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(colors[i].blue, s.colors[i].blue);
    EXPECT_EQ(colors[i].green, s.colors[i].green);
    EXPECT_EQ(colors[i].red, s.colors[i].red);
    EXPECT_EQ(colors[i].reserved, 0x77);
  }
  for (size_t i = 3; i < 256; ++i)
    EXPECT_TRUE(colors[i].blue == 0 && colors[i].green == 0 && colors[i].red == 0) << i;
  EXPECT_EQ(bitmap.Format().header_variant, THeaderVariant::Windows);
}

TEST(BitmapReader, TableSizesSkipWhatTheBitmapDoesNotKeep) {
  struct Case {
    const char* name;
    uint16_t bits;
    uint32_t colors_used;
    int entries_in_file;
    size_t entries_kept;
  };
  // At 8 bits, 300 entries are 1200 bytes: 1024 are read and 176 skipped. At 4 bits, the 20
  // entries are read in full and then cut to 16. The 24-bit table is not indexed, so it is neither
  // cut nor filled up.
  const Case cases[] = {
      {"300 entries at 8 bits keep the first 256", 8, 300, 300, 256},
      {"colours used 0 at 4 bits means 16", 4, 0, 16, 16},
      {"one colour at 1 bit is followed by black", 1, 1, 1, 2},
      {"a table before 24-bit pixels is kept as it is", 24, 2, 2, 2},
      {"20 entries at 4 bits keep 16", 4, 20, 20, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFields s;
    s.width = 1;
    s.height = 2;
    s.bit_count = c.bits;
    s.colors_used = c.colors_used;
    s.colors = DistinctColors(c.entries_in_file);
    // One pixel at any depth used here, up to 24 bits, fits a 4-byte row, so the same 8 bytes
    // serve as two rows in each case.
    s.pixels = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4};
    TBitmap bitmap;
    ASSERT_EQ(Load(bitmap, BuildBmp(s)), "");
    const auto& colors = bitmap.Format().colors;
    ASSERT_EQ(colors.size(), c.entries_kept);
    // Entries that come from the file; those after them must be black. The 1-bit case has one of
    // its own and one added.
    const size_t own = std::min<size_t>(c.entries_kept, c.entries_in_file);
    for (size_t i = 0; i < own; ++i) EXPECT_EQ(colors[i].red, s.colors[i].red) << i;
    for (size_t i = own; i < colors.size(); ++i) EXPECT_EQ(colors[i].green, 0) << i;
    // The pixels come from right after the whole table.
    EXPECT_EQ(std::vector<uint8_t>(bitmap.Bits(), bitmap.Bits() + 8), s.pixels);
  }
}

TEST(BitmapReader, CoreHeaderHasThreeByteEntries) {
  BmpFields s;
  s.header_size = 12;
  s.width = 3;
  s.height = 2;
  s.colors = DistinctColors(256, 0xEE);  // the builder writes 3 bytes each
  s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  TBitmap bitmap;
  ASSERT_EQ(Load(bitmap, BuildBmp(s)), "");
  EXPECT_EQ(bitmap.Format().header_variant, THeaderVariant::Core);
  EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
  ASSERT_EQ(bitmap.Format().colors.size(), 256u);
  // Entry 200 starts at byte 600 of a table with 3-byte entries, so a wrong entry size would show
  // clearly this far in.
  EXPECT_EQ(bitmap.Format().colors[200].green, 55);
  // A core entry has no fourth byte, so the reader stores 0 and the 0xEE given to the builder must
  // not appear.
  EXPECT_EQ(bitmap.Format().colors[200].reserved, 0);
  EXPECT_EQ(std::vector<uint8_t>(bitmap.Bits(), bitmap.Bits() + 8), s.pixels);

  // A core table always has 2^bits entries; here it runs short.
  s.colors.resize(255);
  // The 255 entries are 765 bytes where 768 are needed. With the pixel bytes left in, the table
  // would borrow three of them and the error would come from the pixel block instead.
  s.pixels.clear();
  EXPECT_EQ(Load(bitmap, BuildBmp(s)), kReadError);
}

TEST(BitmapReader, RowsLandBottomUpWhateverTheFileOrder) {
  BmpFields s;
  s.width = 3;
  s.colors = DistinctColors(256);
  s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};  // stored row 0, stored row 1
  for (int height : {2, -2}) {
    SCOPED_TRACE(height);
    s.height = height;
    TBitmap bitmap;
    ASSERT_EQ(Load(bitmap, BuildBmp(s)), "");
    ASSERT_EQ(bitmap.Height(), 2);
    // Bottom-up: stored row 0 is the bottom image row; top-down: the top one.
    const uint8_t* top = height > 0 ? &s.pixels[4] : &s.pixels[0];
    const uint8_t* bottom = height > 0 ? &s.pixels[0] : &s.pixels[4];
    EXPECT_EQ(0, std::memcmp(bitmap.ScanLine(0), top, 4));
    EXPECT_EQ(0, std::memcmp(bitmap.ScanLine(1), bottom, 4));
    // The storage starts with the bottom row in both cases. For height -2 the reader goes through
    // ScanLine, which puts image row 0 at byte (2 - 1 - 0) * 4 = 4.
    EXPECT_EQ(0, std::memcmp(bitmap.Bits(), bottom, 4));
  }
}

TEST(BitmapReader, MasksInsideLongHeadersAndAfterShortOnes) {
  // With 40 bytes the masks follow the header; with 52 they end it exactly. The longer ones have
  // 4, 56 and 72 further bytes to skip, and skipping a wrong number would shift the pixels
  // compared below.
  for (uint32_t header_size : {40u, 52u, 56u, 108u, 124u}) {
    SCOPED_TRACE(header_size);
    BmpFields s;
    s.header_size = header_size;
    s.width = 2;
    s.bit_count = 16;
    s.compression = BI_BITFIELDS;
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixels = {0x34, 0x12, 0x78, 0x56};
    TBitmap bitmap;
    ASSERT_EQ(Load(bitmap, BuildBmp(s)), "");
    // This format is reported only when the three masks equal the 565 set, so it also proves they
    // were read from the right place.
    EXPECT_EQ(bitmap.PixelFormat(), pf16bit);
    EXPECT_EQ(bitmap.Format().header_variant, THeaderVariant::Windows);
    EXPECT_EQ(std::vector<uint8_t>(bitmap.Bits(), bitmap.Bits() + 4), s.pixels);
  }
}

TEST(BitmapReader, ReadsFromPositionIgnoringSizeAndOffsetFields) {
  BmpFields s = SmallPalette();
  s.file_size = 7;
  // Beyond the end of the data. The load below uses the default AfterColorTable, which does not
  // consult this field.
  s.off_bits = 0xFFFF;
  std::vector<uint8_t> bytes = {9, 9, 9, 9, 9};
  const std::vector<uint8_t> file = BuildBmp(s);
  bytes.insert(bytes.end(), file.begin(), file.end());
  bytes.insert(bytes.end(), {7, 7, 7});  // after the file: not read

  TMemoryStream stream;
  FillStream(stream, bytes);
  stream.SetPosition(5);
  TBitmap bitmap;
  bitmap.LoadFromStream(stream);
  // The reader stops after the last pixel row, leaving the three trailing bytes in the stream.
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(5 + file.size()));
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(std::vector<uint8_t>(bitmap.Bits(), bitmap.Bits() + 8), s.pixels);
}

TEST(BitmapReader, ZeroSizedImageKeepsItsFormat) {
  BmpFields s = SmallPalette();
  s.width = 0;
  // A row of width 0 has no bytes, so the pixel block is empty although the height is still 2.
  s.pixels.clear();
  TBitmap bitmap;
  ASSERT_EQ(Load(bitmap, BuildBmp(s)), "");
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
  // Sizing it later gives 8-bit storage with the file's colours.
  bitmap.SetSize(3, 1);
  // Three 8-bit pixels are 24 bits, raised to 32, which gives 4 bytes.
  EXPECT_EQ(bitmap.RowStride(), 4);
  EXPECT_EQ(bitmap.Format().colors[1].red, s.colors[1].red);
}
