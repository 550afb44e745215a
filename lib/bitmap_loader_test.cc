#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/MzGraphics.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "tests/test_support_bmp.h"
#include "tests/test_support_frames.h"

namespace {

const char* const kReadError = "Stream read error";
const char* const kInvalid = "Bitmap image is not valid";
const std::filesystem::path kSuite = std::filesystem::path(QUORVEL_TEST_DATA) / "bmpsuite";

// Loads the bytes through the loader into a new bitmap; returns the error
// message, or "" with the bitmap.
std::string LoadBytes(const std::vector<uint8_t>& bytes, std::unique_ptr<TBitmap>& bitmap,
                      int64_t at = 0, TBitmapUse use = TBitmapUse::Image) {
  TMemoryStream stream;
  FillStream(stream, std::vector<uint8_t>(static_cast<size_t>(at), 0xEE));
  stream.Seek(0, soEnd);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(at);
  try {
    bitmap.reset(LoadBitmapFromStream(stream, nullptr, use));
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The file with `gap` bytes put between its colour table and its pixels,
// bfOffBits and bfSize moved on to match.
std::vector<uint8_t> WithGap(std::vector<uint8_t> file, uint32_t gap) {
  const uint32_t off_bits = GetLe(file, 10, 4);
  file.insert(file.begin() + off_bits, gap, 0xA7);
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 10, off_bits + gap);
  return file;
}

// An 8-bit RLE8 picture of width x 4 rows: a run per row and an end of line.
BmpFields Rle8Fields(int32_t width) {
  BmpFields s;
  s.width = width;
  s.height = 4;
  s.compression = BI_RLE8;
  s.colors = DistinctColors(256);
  for (uint8_t row = 0; row < 4; ++row)
    s.pixels.insert(s.pixels.end(), {5, uint8_t(row + 1), 0, 0});
  s.pixels.insert(s.pixels.end(), {0, 1});
  return s;
}

bool SameColors(const TBitmap& a, const TBitmap& b) {
  const auto& ca = a.Format().colors;
  const auto& cb = b.Format().colors;
  return std::equal(ca.begin(), ca.end(), cb.begin(), cb.end(), [](TRGBQuad x, TRGBQuad y) {
    return x.blue == y.blue && x.green == y.green && x.red == y.red;
  });
}

std::vector<uint8_t> PixelsOf(const TBitmap& bitmap) {
  const uint8_t* bits = bitmap.Bits();
  if (!bits) return {};
  return std::vector<uint8_t>(bits, bits + bitmap.RowStride() * bitmap.Height());
}

// A top-down 8-bit image and the same image stored bottom-up.
struct UpDown {
  BmpFields top_down, bottom_up;
};
UpDown TwoWays(uint16_t bits, uint32_t compression, std::vector<uint32_t> masks) {
  UpDown p;
  BmpFields& s = p.top_down;
  s.width = 3;
  s.height = -2;
  s.bit_count = bits;
  s.compression = compression;
  s.masks = std::move(masks);
  if (bits == 8) s.colors = DistinctColors(256);
  const size_t row = (size_t{bits} * 3 + 31) / 32 * 4;
  for (size_t i = 0; i < 2 * row; ++i) s.pixels.push_back(static_cast<uint8_t>(i + 1));
  p.bottom_up = s;
  p.bottom_up.height = 2;
  p.bottom_up.pixels.assign(s.pixels.begin() + static_cast<ptrdiff_t>(row), s.pixels.end());
  p.bottom_up.pixels.insert(p.bottom_up.pixels.end(), s.pixels.begin(),
                            s.pixels.begin() + static_cast<ptrdiff_t>(row));
  return p;
}

}  // namespace

// Every BMP Suite file: a load of the expected format, or a clear error.
// Files refused here by choice: headers of neither 12 nor 40 or more bytes,
// negative widths, depths other than 1, 2, 4, 8, 16, 24 and 32, BI_BITFIELDS
// at palette depths, and files whose parts run past the end of the file.
TEST(BitmapLoader, BmpSuiteLoadsOrFailsClearly) {
  struct Outcome {
    TPixelFormat format;
    const char* error;  // nullptr: loads
  };
  const Outcome pf1{pf1bit, nullptr}, pf4{pf4bit, nullptr}, pf8{pf8bit, nullptr},
      pf15{pf15bit, nullptr}, pf16{pf16bit, nullptr}, pf24{pf24bit, nullptr},
      pf32{pf32bit, nullptr}, custom{pfCustom, nullptr}, device{pfDevice, nullptr},
      read_error{pfDevice, kReadError}, invalid{pfDevice, kInvalid};
  const std::map<std::string, Outcome> expected = {
      {"g/pal1.bmp", pf1},
      {"g/pal1bg.bmp", pf1},
      {"g/pal1wb.bmp", pf1},
      {"g/pal4.bmp", pf4},
      {"g/pal4gs.bmp", pf4},
      {"g/pal4rle.bmp", device},
      {"g/pal8-0.bmp", pf8},
      {"g/pal8.bmp", pf8},
      {"g/pal8gs.bmp", pf8},
      {"g/pal8nonsquare.bmp", pf8},
      {"g/pal8os2.bmp", pf8},
      {"g/pal8rle.bmp", pf8},
      {"g/pal8topdown.bmp", pf8},
      {"g/pal8v4.bmp", pf8},
      {"g/pal8v5.bmp", pf8},
      {"g/pal8w124.bmp", pf8},
      {"g/pal8w125.bmp", pf8},
      {"g/pal8w126.bmp", pf8},
      {"g/rgb16-565.bmp", pf16},
      {"g/rgb16-565pal.bmp", pf16},
      {"g/rgb16.bmp", pf15},
      {"g/rgb16bfdef.bmp", custom},
      {"g/rgb24.bmp", pf24},
      {"g/rgb24pal.bmp", pf24},
      {"g/rgb32.bmp", pf32},
      {"g/rgb32bf.bmp", custom},
      {"g/rgb32bfdef.bmp", custom},

      {"q/pal1huffmsb.bmp", invalid},
      {"q/pal1p1.bmp", pf1},
      {"q/pal2.bmp", custom},
      {"q/pal2color.bmp", custom},
      {"q/pal4rlecut.bmp", device},
      {"q/pal4rletrns.bmp", device},
      {"q/pal8offs.bmp", pf8},
      {"q/pal8os2-hs.bmp", pf8},
      {"q/pal8os2-sz.bmp", pf8},
      // A core table always has 256 entries; this one has 252, so the pixel
      // block after it runs short.
      {"q/pal8os2sp.bmp", read_error},
      {"q/pal8os2v2-16.bmp", invalid},
      {"q/pal8os2v2-40sz.bmp", pf8},
      {"q/pal8os2v2-sz.bmp", pf8},
      {"q/pal8os2v2.bmp", pf8},
      {"q/pal8oversizepal.bmp", pf8},
      {"q/pal8rlecut.bmp", pf8},
      {"q/pal8rletrns.bmp", pf8},
      {"q/rgb16-231.bmp", custom},
      {"q/rgb16-3103.bmp", custom},
      {"q/rgb16faketrns.bmp", pf15},
      {"q/rgb24jpeg.bmp", device},
      {"q/rgb24largepal.bmp", pf24},
      {"q/rgb24lprof.bmp", pf24},
      {"q/rgb24png.bmp", device},
      {"q/rgb24prof.bmp", pf24},
      {"q/rgb24prof2.bmp", pf24},
      {"q/rgb24rle24.bmp", device},
      {"q/rgb32-111110.bmp", custom},
      {"q/rgb32-7187.bmp", custom},
      {"q/rgb32-xbgr.bmp", custom},
      {"q/rgb32fakealpha.bmp", pf32},
      {"q/rgb32h52.bmp", custom},
      {"q/rgba16-1924.bmp", custom},
      {"q/rgba16-4444.bmp", custom},
      {"q/rgba16-5551.bmp", custom},
      {"q/rgba32-1.bmp", custom},
      {"q/rgba32-1010102.bmp", custom},
      {"q/rgba32-2.bmp", custom},
      {"q/rgba32-61754.bmp", custom},
      {"q/rgba32-81284.bmp", custom},
      {"q/rgba32abf.bmp", device},
      {"q/rgba32h56.bmp", custom},
      {"q/rgba64.bmp", invalid},

      {"b/badbitcount.bmp", invalid},
      {"b/badbitssize.bmp", pf1},
      {"b/baddens1.bmp", pf1},
      {"b/baddens2.bmp", pf1},
      {"b/badfilesize.bmp", pf1},
      {"b/badheadersize.bmp", pf1},
      {"b/badpalettesize.bmp", read_error},
      {"b/badplanes.bmp", invalid},
      {"b/badrle.bmp", pf8},
      {"b/badrle4.bmp", device},
      {"b/badrle4bis.bmp", device},
      {"b/badrle4ter.bmp", device},
      {"b/badrlebis.bmp", pf8},
      {"b/badrleter.bmp", pf8},
      {"b/badwidth.bmp", invalid},
      {"b/pal8badindex.bmp", pf8},
      {"b/reallybig.bmp", read_error},
      {"b/rgb16-880.bmp", custom},
      {"b/rletopdown.bmp", pf8},
      {"b/shortfile.bmp", read_error},
  };

  size_t seen = 0;
  for (const char* folder : {"g", "q", "b"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kSuite / folder)) {
      const std::string name = std::string(folder) + "/" + entry.path().filename().string();
      SCOPED_TRACE(name);
      const auto it = expected.find(name);
      ASSERT_NE(it, expected.end()) << "a suite file without an expected outcome";
      ++seen;
      try {
        std::unique_ptr<TBitmap> bitmap(LoadBitmapFromFile(entry.path().string(), nullptr));
        EXPECT_EQ(it->second.error, nullptr) << "loaded";
        EXPECT_EQ(bitmap->PixelFormat(), it->second.format);
        EXPECT_GT(bitmap->Width(), 0);
        EXPECT_GT(bitmap->Height(), 0);
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), it->second.error ? it->second.error : "(loads)");
      }
    }
  }
  EXPECT_EQ(seen, expected.size());
}

// The colour tables of the 8-bit suite files, against what Pillow reads in
// them (expected_palettes.txt, made by tests/interop/make_expected_palettes.py).
TEST(BitmapLoader, EightBitSuiteFilesHavePillowsColourTables) {
  std::ifstream fixture(kSuite / "expected_palettes.txt");
  ASSERT_TRUE(fixture) << "expected_palettes.txt is missing";
  // Read by Pillow, refused here: see BmpSuiteLoadsOrFailsClearly.
  const std::vector<std::string> refused = {"q/pal8os2sp.bmp"};
  std::string line;
  int checked = 0;
  while (std::getline(fixture, line)) {
    std::istringstream fields(line);
    std::string name;
    size_t count = 0;
    fields >> name >> count;
    SCOPED_TRACE(name);
    ASSERT_GT(count, 0u);
    ASSERT_LE(count, 256u);
    std::unique_ptr<TBitmap> bitmap;
    try {
      bitmap.reset(LoadBitmapFromFile((kSuite / name).string(), nullptr));
    } catch (const Exception& e) {
      EXPECT_NE(std::find(refused.begin(), refused.end(), name), refused.end()) << e.Message();
      continue;
    }
    const auto& colors = bitmap->Format().colors;
    ASSERT_EQ(colors.size(), 256u);
    for (size_t i = 0; i < 256; ++i) {
      std::string hex = "000000";  // entries after the file's own are black
      if (i < count) {
        ASSERT_TRUE(fields >> hex);
      }
      const unsigned long rgb = std::stoul(hex, nullptr, 16);
      EXPECT_EQ(colors[i].red, (rgb >> 16) & 0xFF) << "entry " << i;
      EXPECT_EQ(colors[i].green, (rgb >> 8) & 0xFF) << "entry " << i;
      EXPECT_EQ(colors[i].blue, rgb & 0xFF) << "entry " << i;
    }
    ++checked;
  }
  // All twelve 8-bit files of g/ are in the fixture and load.
  EXPECT_GE(checked, 12);
}

// The same picture stored bottom-up, top-down, RLE8-compressed, with longer
// headers or the core header loads to the same pixels.
TEST(BitmapLoader, EveryLayoutOfOnePictureGivesTheSamePixels) {
  std::unique_ptr<TBitmap> reference(LoadBitmapFromFile((kSuite / "g/pal8.bmp").string(), nullptr));
  for (const char* name : {"g/pal8topdown.bmp", "g/pal8rle.bmp", "g/pal8v4.bmp", "g/pal8v5.bmp",
                           "g/pal8-0.bmp", "g/pal8os2.bmp"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TBitmap> bitmap(LoadBitmapFromFile((kSuite / name).string(), nullptr));
    EXPECT_TRUE(PixelsOf(*bitmap) == PixelsOf(*reference));
  }
}

TEST(BitmapLoader, ReallyBigFileIsRefusedAfterItsHeaders) {
  CountingStream stream;
  FillStream(stream, FileBytes(kSuite / "b/reallybig.bmp"));
  stream.delivered = 0;
  TBitmap bitmap;
  EXPECT_THROW(LoadBitmapFromStream(stream, &bitmap), EReadError);
  // The reader met the 18 TB pixel block claim before reading or allocating
  // anything for it: only the 54 header bytes came from the file.
  EXPECT_EQ(stream.delivered, 54);
  EXPECT_TRUE(bitmap.Empty());
}

TEST(BitmapLoader, TopDownFileIsRewrittenBottomUp) {
  // 24 bits, width 3, height -2: rows of 12 bytes, pixel block of 24.
  const UpDown p = TwoWays(24, BI_RGB, {});
  const std::vector<uint8_t> file = BuildBmp(p.top_down);
  TMemoryStream source;
  FillStream(source, file);
  TMemoryStream working;
  working.SetSize(54);
  source.ReadBuffer(working.Memory(), 54);
  NormalizeTopDown(working, source);

  ASSERT_EQ(working.Size(), 54 + 24);
  const std::vector<uint8_t> out(working.Memory(), working.Memory() + working.Size());
  EXPECT_EQ(GetLe(out, 2, 4), 78u);   // bfSize
  EXPECT_EQ(GetLe(out, 22, 4), 2u);   // biHeight
  EXPECT_EQ(GetLe(out, 34, 4), 24u);  // biSizeImage
  BmpFields expect = p.bottom_up;
  expect.size_image = 24;
  EXPECT_TRUE(out == BuildBmp(expect));
  // The file's first row lands at bfOffBits + 12, its second at bfOffBits.
  EXPECT_EQ(0, std::memcmp(&out[54 + 12], &file[54], 12));
  EXPECT_EQ(0, std::memcmp(&out[54], &file[54 + 12], 12));
  EXPECT_EQ(working.Position(), 0);
}

TEST(BitmapLoader, TopDownPathKeepsEverythingBeforeThePixels) {
  struct Case {
    const char* name;
    uint16_t bits;
    uint32_t compression;
    std::vector<uint32_t> masks;
    uint32_t header_size;
  };
  const Case cases[] = {
      {"8 bits with colour table", 8, BI_RGB, {}, 40},
      {"8 bits, 124-byte header", 8, BI_RGB, {}, 124},
      {"bit fields keep masks and compression", 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 40},
      {"16-bit bit fields, masks in the header", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x1F}, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpDown p = TwoWays(c.bits, c.compression, c.masks);
    p.top_down.header_size = p.bottom_up.header_size = c.header_size;
    std::unique_ptr<TBitmap> top, bottom;
    ASSERT_EQ(LoadBytes(BuildBmp(p.top_down), top), "");
    ASSERT_EQ(LoadBytes(BuildBmp(p.bottom_up), bottom), "");
    EXPECT_EQ(top->Format().compression, c.compression);
    for (int i = 0; i < 3 && !c.masks.empty(); ++i) EXPECT_EQ(top->Format().masks[i], c.masks[i]);
    EXPECT_EQ(top->PixelFormat(), bottom->PixelFormat());
    EXPECT_TRUE(PixelsOf(*top) == PixelsOf(*bottom));
    EXPECT_EQ(top->Format().colors.size(), bottom->Format().colors.size());
  }
}

TEST(BitmapLoader, TopDownHeadersAreCheckedBeforeAnythingIsSized) {
  struct Case {
    const char* name;
    uint32_t off_bits;
    int32_t width;
    int32_t height;
    uint16_t bits;
    size_t pixel_bytes;
    const char* message;
  };
  const Case cases[] = {
      {"bfOffBits inside the header", 53, 3, -2, 8, 8, kInvalid},
      {"negative width", 0, -3, -2, 8, 8, kInvalid},
      {"pixel block over 2 GiB", 0, 0x7FFFFFFF, -2, 32, 0, kInvalid},
      {"file over 2 GiB", 0, 0x7FFFFFF0, -1, 8, 0, kInvalid},
      // Row size x rows of exactly 2^32 and of 2^32 + 16, given the bytes
      // that a 32-bit product would take them for: 0 and 16.
      {"pixel block of 4 GiB", 0, 0x40000000, -1, 32, 0, kInvalid},
      {"pixel block of 4 GiB + 16", 0, 0x40000002, -4, 8, 16, kInvalid},
      {"lowest height", 0, 1, INT32_MIN, 8, 0, kInvalid},
      {"last row one byte short", 0, 3, -2, 8, 7, kReadError},
      {"1.6 GB claimed by a small file", 0, 40000, -40000, 8, 64, kReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFields s;
    s.off_bits = c.off_bits;
    s.width = c.width;
    s.height = c.height;
    s.bit_count = c.bits;
    s.pixels.assign(c.pixel_bytes, 1);
    std::unique_ptr<TBitmap> bitmap;
    EXPECT_EQ(LoadBytes(BuildBmp(s), bitmap), c.message);
    EXPECT_EQ(bitmap, nullptr);
  }
}

TEST(BitmapLoader, FileLoadsTheSameWhereverItStartsInTheStream) {
  for (const char* name : {"g/pal8.bmp", "g/pal8topdown.bmp", "g/pal8rle.bmp", "g/pal8os2.bmp"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = FileBytes(kSuite / name);
    std::unique_ptr<TBitmap> alone, inside;
    ASSERT_EQ(LoadBytes(file, alone), "");
    ASSERT_EQ(LoadBytes(file, inside, 1000), "");
    EXPECT_TRUE(PixelsOf(*alone) == PixelsOf(*inside));
    EXPECT_EQ(alone->Format().colors.size(), inside->Format().colors.size());
    EXPECT_EQ(alone->Format().header_variant, inside->Format().header_variant);
  }
}

// The same past 4 GiB of a (sparse) file, in each path: the overlay's range,
// the source's position and size must not be cut to 32 bits.
TEST(BitmapLoader, FileLoadsTheSameFromPast4GiBOfAFile) {
  frame_files::ScratchFolder folder;
  const std::string name = (folder.Path() / "far.bin").string();
  constexpr int64_t kAt = (int64_t{1} << 32) + 3;
  for (const char* suite_name : {"g/pal8.bmp", "g/pal8topdown.bmp", "g/pal8rle.bmp"}) {
    SCOPED_TRACE(suite_name);
    const std::vector<uint8_t> file = FileBytes(kSuite / suite_name);
    {
      TFileStream out(name, fmCreate);
      out.Seek(kAt, soBeginning);
      out.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
    }
    std::unique_ptr<TBitmap> alone, far;
    ASSERT_EQ(LoadBytes(file, alone), "");
    TFileStream in(name, fmOpenRead);
    in.Seek(kAt, soBeginning);
    far.reset(LoadBitmapFromStream(in, nullptr));
    EXPECT_EQ(far->Width(), alone->Width());
    EXPECT_EQ(far->Height(), alone->Height());
    EXPECT_TRUE(PixelsOf(*alone) == PixelsOf(*far));
    EXPECT_EQ(far->Format().colors.size(), alone->Format().colors.size());
    EXPECT_TRUE(std::equal(far->Format().colors.begin(), far->Format().colors.end(),
                           alone->Format().colors.begin(), [](TRGBQuad a, TRGBQuad b) {
                             return a.blue == b.blue && a.green == b.green && a.red == b.red;
                           }));
  }
}

TEST(BitmapLoader, ShortAndEmptyStreams) {
  const std::vector<uint8_t> file = FileBytes(kSuite / "g/pal8.bmp");
  std::unique_ptr<TBitmap> bitmap;
  EXPECT_EQ(LoadBytes(std::vector<uint8_t>(file.begin(), file.begin() + 10), bitmap), kReadError);
  EXPECT_EQ(LoadBytes(std::vector<uint8_t>(file.begin(), file.begin() + 53), bitmap), kReadError);
  ASSERT_EQ(LoadBytes({}, bitmap), "");
  EXPECT_TRUE(bitmap->Empty());
  EXPECT_EQ(bitmap->PixelFormat(), pfDevice);
  // A stream standing at its end, with a file before it.
  ASSERT_EQ(LoadBytes({}, bitmap, 100), "");
  EXPECT_TRUE(bitmap->Empty());
}

TEST(BitmapLoader, CallersBitmapIsLoadedAndNeverFreed) {
  TBitmap mine;
  TMemoryStream good;
  FillStream(good, FileBytes(kSuite / "g/pal8topdown.bmp"));
  EXPECT_EQ(LoadBitmapFromStream(good, &mine), &mine);
  EXPECT_EQ(mine.Width(), 127);

  // A failed load leaves the caller's bitmap to the caller, alive and usable.
  for (const char* name : {"b/shortfile.bmp", "b/badplanes.bmp", "q/pal8os2sp.bmp"}) {
    TMemoryStream bad;
    FillStream(bad, FileBytes(kSuite / name));
    EXPECT_THROW(LoadBitmapFromStream(bad, &mine), Exception) << name;
    mine.SetSize(2, 2);
    EXPECT_EQ(mine.Width(), 2) << name;
  }
}

TEST(BitmapLoader, MissingFileNamesItsFullPath) {
  const std::string name = "no_such_palette_for_quorvel.bmp";
  try {
    LoadBitmapFromFile(name, nullptr);
    FAIL() << "loaded a missing file";
  } catch (const EFOpenError& e) {
    const std::string prefix = "Cannot open file \"" + ExpandFileName(name) + "\". ";
    ASSERT_EQ(e.Message().substr(0, prefix.size()), prefix);
    const std::string reason = e.Message().substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason.back(), '.');
    EXPECT_NE(reason.back(), '\n');
#ifndef _WIN32
    EXPECT_EQ(reason, "No such file or directory");
#endif
  }
}

// Headers that make the platform reader refuse a converted file whatever the
// conversion puts in it are refused before the conversion reads or sizes
// anything: only the 54 header bytes come from the source.
TEST(BitmapLoader, ConvertedFilesAreRefusedAtOnceForImpossibleHeaders) {
  BmpFields top_down;
  top_down.width = 3;
  top_down.height = -2;
  top_down.colors = DistinctColors(256);
  top_down.pixels.assign(8, 1);
  const struct Layout {
    const char* name;
    std::vector<uint8_t> file;
  } layouts[] = {{"top-down", BuildBmp(top_down)}, {"RLE8", BuildBmp(Rle8Fields(3))}};
  const struct Case {
    const char* name;
    size_t at;      // the field's offset
    int bytes;      // 2 or 4
    int64_t value;  // -1: the file's size plus one
  } cases[] = {
      {"info header of 0xFF000028 bytes", 14, 4, 0xFF000028},
      {"info header one byte past the end", 14, 4, -1},
      {"pixel offset past the end", 10, 4, -1},
      {"two planes", 26, 2, 2},
      {"no BM", 0, 2, 0x5858},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::unique_ptr<TBitmap> bitmap;
    ASSERT_EQ(LoadBytes(layout.file, bitmap), "");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<uint8_t> file = layout.file;
      int64_t value = c.value;
      if (value < 0) value = static_cast<int64_t>(file.size()) + 1 - (c.at == 14 ? 14 : 0);
      for (int i = 0; i < c.bytes; ++i) file[c.at + i] = static_cast<uint8_t>(value >> (8 * i));
      CountingStream stream;
      FillStream(stream, file);
      stream.delivered = 0;
      TBitmap target;
      try {
        LoadBitmapFromStream(stream, &target);
        ADD_FAILURE() << "loaded";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), kInvalid);
      }
      EXPECT_EQ(stream.delivered, 54);
      EXPECT_TRUE(target.Empty());
    }
  }
}

// A palette load of an RLE8 image too large to expand has the outcome of an
// image load of the same headers at a small width: the same refusal, or the
// same format and colour table. It reads the file up to bfOffBits and no
// compressed data, and the bitmap keeps the width and gets no rows.
TEST(BitmapLoader, PaletteLoadOfAHugeRle8ImageHasTheOutcomeOfAnImageLoad) {
  constexpr int32_t kHugeWidth = 16711807;  // 64 rows: 1 GB of pixels
  const struct Case {
    const char* name;
    void (*change)(BmpFields&);
    uint32_t gap;
  } cases[] = {
      {"256 colours", [](BmpFields&) {}, 0},
      {"gap before the data", [](BmpFields&) {}, 100},
      {"top-down", [](BmpFields& s) { s.height = -s.height; }, 0},
      {"124-byte info header", [](BmpFields& s) { s.header_size = 124; }, 0},
      {"biClrUsed 100",
       [](BmpFields& s) {
         s.colors_used = 100;
         s.colors.resize(100);
       },
       0},
      {"table cut short of biClrUsed",
       [](BmpFields& s) {
         s.colors_used = 256;
         s.colors.resize(128);
       },
       0},
      {"table of 2^30 entries", [](BmpFields& s) { s.colors_used = 1u << 30; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFields small = Rle8Fields(16);
    small.height = 64;
    c.change(small);
    BmpFields huge = small;
    huge.width = kHugeWidth;
    const std::vector<uint8_t> huge_file = WithGap(BuildBmp(huge), c.gap);

    std::unique_ptr<TBitmap> image, palette;
    const std::string image_error = LoadBytes(WithGap(BuildBmp(small), c.gap), image);
    CountingStream stream;
    FillStream(stream, huge_file);
    stream.delivered = 0;
    std::string palette_error;
    try {
      palette.reset(LoadBitmapFromStream(stream, nullptr, TBitmapUse::Palette));
    } catch (const Exception& e) {
      palette_error = e.Message();
    }
    EXPECT_EQ(palette_error, image_error);
    EXPECT_LE(stream.delivered, GetLe(huge_file, 10, 4));
    if (!image) continue;
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->Width(), kHugeWidth);
    EXPECT_EQ(palette->Height(), 0);
    EXPECT_EQ(palette->PixelFormat(), image->PixelFormat());
    EXPECT_EQ(palette->Format().colors.size(), 256u);
    EXPECT_TRUE(SameColors(*palette, *image));
  }
  // Below the budget a palette load is an image load, pixels and all.
  std::unique_ptr<TBitmap> image, palette;
  const std::vector<uint8_t> small_file = BuildBmp(Rle8Fields(16));
  ASSERT_EQ(LoadBytes(small_file, image), "");
  ASSERT_EQ(LoadBytes(small_file, palette, 0, TBitmapUse::Palette), "");
  EXPECT_EQ(palette->Height(), 4);
  EXPECT_TRUE(PixelsOf(*palette) == PixelsOf(*image));
}

// A frame load takes the pixels at bfOffBits, past any gap after the colour
// table and past table entries beyond biClrUsed, in every path of the
// loader; an offset that cannot be right (inside the headers or table, or
// past the end of the file) leaves the pixels right after the table.
TEST(BitmapLoader, FrameLoadTakesThePixelsAtBfOffBits) {
  BmpFields pal8;
  pal8.width = 5;
  pal8.height = 3;
  pal8.colors = DistinctColors(256);
  for (uint8_t i = 0; i < 24; ++i) pal8.pixels.push_back(static_cast<uint8_t>(i * 7 + 1));
  BmpFields top_down = pal8;
  top_down.height = -3;
  BmpFields rgb24 = pal8;
  rgb24.bit_count = 24;
  rgb24.colors.clear();
  rgb24.pixels.clear();
  for (uint8_t i = 0; i < 48; ++i) rgb24.pixels.push_back(static_cast<uint8_t>(i * 5 + 2));
  BmpFields core = pal8;
  core.header_size = 12;
  BmpFields masks = rgb24;
  masks.bit_count = 16;
  masks.compression = BI_BITFIELDS;
  masks.masks = {0xF800, 0x07E0, 0x001F};
  masks.pixels.resize(36);  // rows of 12 bytes
  BmpFields used64 = pal8;
  used64.colors_used = 64;  // the table still holds 256 entries
  BmpFields used64_reference = pal8;
  used64_reference.colors_used = 64;
  used64_reference.colors.resize(64);

  const struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> reference;  // the same pixels right after the table
  } cases[] = {
      {"8-bit, gap of 37 bytes", WithGap(BuildBmp(pal8), 37), BuildBmp(pal8)},
      {"8-bit top-down, gap of 5 bytes", WithGap(BuildBmp(top_down), 5), BuildBmp(top_down)},
      {"RLE8, gap of 9 bytes", WithGap(BuildBmp(Rle8Fields(5)), 9), BuildBmp(Rle8Fields(5))},
      {"24-bit, gap of 3 bytes", WithGap(BuildBmp(rgb24), 3), BuildBmp(rgb24)},
      {"core header, gap of 6 bytes", WithGap(BuildBmp(core), 6), BuildBmp(core)},
      {"16-bit bit fields, gap of 4 bytes", WithGap(BuildBmp(masks), 4), BuildBmp(masks)},
      {"biClrUsed 64, table of 256", BuildBmp(used64), BuildBmp(used64_reference)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TBitmap> frame, reference;
    ASSERT_EQ(LoadBytes(c.file, frame, 0, TBitmapUse::Frame), "");
    ASSERT_EQ(LoadBytes(c.reference, reference), "");
    EXPECT_FALSE(PixelsOf(*frame).empty());
    EXPECT_TRUE(PixelsOf(*frame) == PixelsOf(*reference));
    EXPECT_TRUE(SameColors(*frame, *reference));
    // The same file inside a longer stream.
    std::unique_ptr<TBitmap> inside;
    ASSERT_EQ(LoadBytes(c.file, inside, 11, TBitmapUse::Frame), "");
    EXPECT_TRUE(PixelsOf(*inside) == PixelsOf(*reference));
  }

  const std::vector<uint8_t> plain = BuildBmp(pal8);
  for (const uint32_t off_bits : {0u, 54u, 54u + 1023u, uint32_t(plain.size()) + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(off_bits);
    std::vector<uint8_t> file = plain;
    Put32(file, 10, off_bits);
    std::unique_ptr<TBitmap> frame, reference;
    ASSERT_EQ(LoadBytes(file, frame, 0, TBitmapUse::Frame), "");
    ASSERT_EQ(LoadBytes(plain, reference), "");
    EXPECT_TRUE(PixelsOf(*frame) == PixelsOf(*reference));
  }
  // Pixels that begin at the offset must all be there.
  std::vector<uint8_t> short_file = WithGap(plain, 10);
  short_file.resize(short_file.size() - 1);
  std::unique_ptr<TBitmap> frame;
  EXPECT_EQ(LoadBytes(short_file, frame, 0, TBitmapUse::Frame), kReadError);
}
