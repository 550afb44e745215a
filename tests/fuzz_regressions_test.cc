// Inputs that the fuzz targets (fuzz/) found faulty, kept as small fixtures so
// that the ordinary test run guards against their return on every platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lib/MzGraphics.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "platform/streams.h"
#include "tests/test_support_bmp.h"
#include "til/gif_codec.h"
#include "til/gif_pack.h"

namespace {

using RawBytes = std::vector<uint8_t>;

// The 54 header bytes of a BMP file.
RawBytes Header(uint32_t bf_size, uint32_t off_bits, int32_t width, int32_t height,
                uint32_t compression, uint16_t bit_count = 8) {
  BmpFields s;
  s.file_size = bf_size;
  s.off_bits = off_bits;
  s.width = width;
  s.height = height;
  s.bit_count = bit_count;
  s.compression = compression;
  return BuildBmp(s);
}

// A committed input of fuzz/regressions/TARGET.
RawBytes RegressionFile(const char* target, const char* name) {
  const std::filesystem::path path = std::filesystem::path(QUORVEL_TEST_DATA) / ".." / ".." /
                                     "fuzz" / "regressions" / target / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return RawBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fills a stream with the bytes and rewinds it.
void Fill(TMemoryStream& s, const RawBytes& bytes) {
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
}

}  // namespace

// rle8 target: a tiny RLE8 file whose bfOffBits lies far beyond its end made
// the expansion size its working stream to bfOffBits + pixels, zero-filling
// a block the source could never fill (up to 2 GB from a 60-byte file). The
// colour table and gap that bfOffBits promises must be in the source before
// memory is had for them.
TEST(FuzzRegressions, Rle8GapBeyondTheSourceIsRefusedBeforeAllocating) {
  constexpr uint32_t kFarOffBits = 54 + (64u << 20);
  RawBytes file = Header(kFarOffBits + 4, kFarOffBits, 4, 1, BI_RLE8);
  file.insert(file.end(), {4, 7, 0, 1});  // one run, end of bitmap

  TMemoryStream source;
  Fill(source, file);
  TMemoryStream working;
  working.SetSize(54);
  source.Read(working.Memory(), 54);
  EXPECT_THROW(ExpandRle8(working, source), Exception);
  EXPECT_LT(working.Size(), int64_t{1} << 20);

  TMemoryStream whole;
  Fill(whole, file);
  EXPECT_THROW(std::unique_ptr<TBitmap>(LoadBitmapFromStream(whole, nullptr)), Exception);
}

// bitmap_loader target: the biSizeImage repair of a bottom-up file multiplied
// row size by height in 64 bits without a bound; 32 bits per pixel at
// INT32_MAX x INT32_MAX overflows (undefined behaviour, caught by the
// sanitized build). Such a file must simply fail to load.
TEST(FuzzRegressions, HugeBottomUpHeaderDoesNotOverflowTheSizeRepair) {
  const struct {
    const char* name;
    int32_t width, height;
    uint16_t bit_count;
  } cases[] = {
      {"32 bits, largest sides", INT32_MAX, INT32_MAX, 32},
      {"64 bits (found by the fuzzer)", 671088640, 2130706432, 64},
      {"65535 bits", INT32_MAX, 2, 0xFFFF},
  };
  for (const auto& c : cases) {
    RawBytes file = Header(70, 70, c.width, c.height, BI_RGB, c.bit_count);
    file.resize(70 + 16, 0x11);
    TMemoryStream source;
    Fill(source, file);
    EXPECT_THROW(std::unique_ptr<TBitmap>(LoadBitmapFromStream(source, nullptr)), Exception)
        << c.name;
  }
}

// bitmap_loader target: a top-down file whose rows hold no bytes (width 0)
// but whose height is huge made the row-turning loop run once per row: two
// billion empty reads from a file of 1 KB, minutes under the sanitizers. The
// loop's work is not observable here; its time is guarded by the same input
// under fuzz/regressions, which fuzz-ci replays with a timeout. This test
// keeps the outcome: the file loads as an image without pixels, having read
// its header and colour table and nothing more.
TEST(FuzzRegressions, TopDownFileOfEmptyRowsLoadsWithoutPixels) {
  constexpr uint32_t kOffBits = 54 + 1024;
  RawBytes file = Header(kOffBits, kOffBits, 0, -INT32_MAX, BI_RGB);
  SetLe(file, 46, 256, 4);  // biClrUsed
  file.resize(kOffBits, 0x22);
  TMemoryStream source;
  Fill(source, file);
  std::unique_ptr<TBitmap> bitmap(LoadBitmapFromStream(source, nullptr));
  EXPECT_EQ(bitmap->Width(), 0);
  EXPECT_TRUE(bitmap->Empty());
  EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
  ASSERT_EQ(bitmap->Format().colors.size(), 256u);
  EXPECT_EQ(bitmap->Format().colors[0].red, 0x22);
  EXPECT_EQ(source.Position(), kOffBits);
}

// Palette images of 8.8 KB (from fuzz/regressions) whose RLE8 headers claim
// 1 GB of pixels: expanding them costs 1 GB, copying the result 1 GB more.
// The one whose info header claims 0xFF000028 bytes is refused with the
// reader's own message before anything is expanded. The plausible one
// (16,711,807 x 64) loads as a palette: its colour table, and nothing after
// it. A stream that counts what it delivers shows that nothing is expanded.
TEST(FuzzRegressions, HugeRle8PaletteImagesAreNotExpanded) {
  const struct Case {
    const char* name;
    const char* error;  // nullptr: loads
    int64_t delivered;
  } cases[] = {
      {"rle8-header-size-beyond-file.bmp", "Bitmap image is not valid", 54},
      {"rle8-palette-of-a-gigabyte.bmp", nullptr, 54 + 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawBytes file = RegressionFile("bitmap_loader", c.name);
    ASSERT_EQ(file.size(), 8888u);
    CountingStream source;
    Fill(source, file);
    source.delivered = 0;
    try {
      std::unique_ptr<TBitmap> palette(LoadBitmapFromStream(source, nullptr, TBitmapUse::Palette));
      EXPECT_EQ(c.error, nullptr) << "loaded";
      EXPECT_EQ(palette->Width(), 16711807);
      EXPECT_TRUE(palette->Empty());
      ASSERT_EQ(palette->Format().colors.size(), 256u);
      EXPECT_EQ(palette->Format().colors[7].green, 255 - 7);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.error ? c.error : "(loads)");
    }
    EXPECT_EQ(source.delivered, c.delivered);
  }
}

// gif_pack target: hostile GIFs that crashed the pack-back (a cut right
// after an image's descriptor left giflib's error without a text), packed
// invented pixels (a flipped bit that makes a code not defined yet), or
// sized a screen their data does not stand for. Each is refused before
// anything is written.
TEST(FuzzRegressions, HostileGifsAreRefused) {
  if (!GifCodecAvailable()) GTEST_SKIP() << "this build has no GIF codec";
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"sample-cut-after-descriptor.gif",
       "The GIF file cannot be read: it is cut short, in frame 0"},
      {"flipped-bit-undefined-code.gif",
       "The GIF file cannot be read: the compressed data of frame 1 is broken"},
      {"screen-0x0.gif", "The GIF's screen is 0 x 0 pixels: a TIL file needs frames with pixels"},
      {"screen-30000-small-image.gif",
       "The GIF's screen of 30000 x 30000 holds more pixels than all its images draw (90)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RawBytes gif = RegressionFile("gif_pack", c.name);
    MemoryDisk disk;
    disk.AddFolder("/work");
    disk.AddFile("/work/f.til.gif", std::string(gif.begin(), gif.end()));
    try {
      PackGif(disk, "/work/f.til.gif", "/work/f.til");
      ADD_FAILURE() << "packed";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
    EXPECT_EQ(disk.Entries("/work"), std::vector<std::string>{"f.til.gif"});
  }
}
