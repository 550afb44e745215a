// Pack mode in-process: which names are frames and in what order, how every
// pixel layout the loader gives turns back into palette indices, and whole
// packs of unpacked folders: byte-exact round trips, the backup, and the
// refusals that must leave the target, its backup and the folder as they
// were.
#include "til/pack.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <tuple>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/MzBackupWriter.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "tests/test_support_bmp.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_process.h"
#include "tests/test_support_program.h"
#include "til/frame_extraction.h"
#include "til/frame_indices.h"

namespace {
namespace fs = std::filesystem;
using frame_files::Bytes;
using frame_files::Colour;

// --- Names ---------------------------------------------------------------------

TEST(PackNames, FrameNumbersAreTheNamesUnpackWrites) {
  const struct {
    const char* name;
    int64_t number;
  } cases[] = {
      {"0000.bmp", 0},
      {"0001.bmp", 1},
      {"9999.bmp", 9999},
      {"10000.bmp", 10000},
      {"65534.bmp", 65534},
      {"0007.BMP", 7},
      {"0007.Bmp", 7},
      {"123456.bmp", 123456},
      // Not frames: too few digits, a leading zero past four digits, other
      // characters, another extension, an editor's copies.
      {"000.bmp", -1},
      {"00001.bmp", -1},
      {"01234.bmp", -1},
      {"12a4.bmp", -1},
      {"0001.png", -1},
      {"0001.bmp.bak", -1},
      {"Copy of 0001.bmp", -1},
      {".bmp", -1},
      {"Thumbs.db", -1},
      {"-001.bmp", -1},
      {"0001bmp", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameNumberOfName(c.name), c.number) << c.name;
  // Far too many digits: a number beyond any frame, not an overflow.
  EXPECT_GT(FrameNumberOfName("99999999999999999999999.bmp"), int64_t{kMaxTilFrames});
}

TEST(PackNames, PackFoldersAndTheirTargets) {
  const struct {
    const char* folder;
    bool pack;
    const char* target;
  } cases[] = {
      {"hero.til.cadres", true, "hero.til"},
      {"sprites/hero.til.cadres/", true, "sprites/hero.til"},
      {"sprites/hero.til.CADRES", true, "sprites/hero.til"},
      {"a.Cadres", true, "a"},
      // Trailing delimiters and "." components name the same folder.
      {"hero.til.cadres//", true, "hero.til"},
      {"hero.til.cadres/.", true, "hero.til"},
      {"sprites/hero.til.cadres/./", true, "sprites/hero.til"},
#ifdef _WIN32
      {"sprites\\hero.til.cadres\\.", true, "sprites\\hero.til"},
#endif
      {"hero.til.cadres/..", false, ""},
      {"sprites", false, ""},
      {"hero.til.cadres.old", false, ""},
      {"hero.tilcadres", false, ""},
      // Nothing before the suffix: no name to pack into.
      {".cadres", false, ""},
      {"sprites/.cadres/", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPackFolderName(c.folder), c.pack) << c.folder;
    if (c.pack) {
      EXPECT_EQ(PackTargetName(c.folder), c.target) << c.folder;
    }
  }
}

std::string RefusalOf(const std::vector<std::string>& names) {
  try {
    OrderFrameFiles(names);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

TEST(PackNames, FramesComeInOrderAndOtherFilesAreIgnored) {
  EXPECT_EQ(
      OrderFrameFiles({"notes.txt", "0002.BMP", "10000.bmp~", "0000.bmp", "0001.bmp", "Thumbs.db"}),
      (std::vector<std::string>{"0000.bmp", "0001.bmp", "0002.BMP"}));

  // Five digits from 10000 on, in number order (not name order).
  std::vector<std::string> names;
  for (int k = 10000; k >= 0; --k) names.push_back(frame_files::FrameName(k));
  const std::vector<std::string> ordered = OrderFrameFiles(names);
  ASSERT_EQ(ordered.size(), 10001u);
  EXPECT_EQ(ordered[9999], "9999.bmp");
  EXPECT_EQ(ordered[10000], "10000.bmp");
}

TEST(PackNames, RefusedFolders) {
  std::vector<std::string> too_many;
  for (uint32_t k = 0; k <= kMaxTilFrames; ++k)
    too_many.push_back(frame_files::FrameName(static_cast<int>(k)));
  std::vector<std::string> most = too_many;
  most.pop_back();
  EXPECT_EQ(OrderFrameFiles(most).size(), size_t{kMaxTilFrames});

  const struct {
    std::vector<std::string> names;
    const char* message;
  } cases[] = {
      {{}, "The folder holds no frame files (0000.bmp, 0001.bmp, ...)"},
      {{"notes.txt", "00001.bmp"}, "The folder holds no frame files (0000.bmp, 0001.bmp, ...)"},
      {{"0000.bmp", "0001.bmp", "0003.bmp"}, "The frame file 0002.bmp is missing before 0003.bmp"},
      {{"0001.bmp"}, "The frame file 0000.bmp is missing before 0001.bmp"},
      {{"0000.bmp", "10001.bmp"}, "The frame file 0001.bmp is missing before 10001.bmp"},
      {{"0000.bmp", "0001.bmp", "0001.BMP"},
       "Frame 0001.bmp has two files, \"0001.BMP\" and \"0001.bmp\""},
      {too_many, "The folder holds 65536 frames, more than the 65535 a TIL file can hold"},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalOf(c.names), c.message) << c.message;
}

// --- Pixels back to indices ------------------------------------------------------

// 5-bit and 6-bit channel values as the pixels' colours are read: scaled to
// 8 bits by rounding.
uint8_t Scale(uint32_t v, uint32_t max) { return static_cast<uint8_t>((v * 255 + max / 2) / max); }

// A palette whose colours every layout can hold, 16-bit ones too: red takes
// 32 values of 5 bits, green is off or full, blue 4 values of 5 bits.
std::vector<TRGBQuad> LayoutPalette() {
  std::vector<TRGBQuad> table(256);
  for (uint32_t i = 0; i < 256; ++i)
    table[i] = TRGBQuad{Scale(((i >> 6) & 3) * 10, 31), static_cast<uint8_t>(i & 32 ? 255 : 0),
                        Scale(i & 31, 31), 0};
  return table;
}

// The indices of a 7 x 3 frame; odd width, every row different.
constexpr int kW = 7, kH = 3;
uint8_t IndexAt(int x, int y) { return static_cast<uint8_t>(x * 37 + y * 101 + 3); }

// A frame bitmap of the given format, each pixel written by `put`(row, x,
// index wanted at (x, y)).
using PutPixel = std::function<void(uint8_t* row, int x, uint8_t index)>;
void Draw(TBitmap& bitmap, TBitmapFormat format, const PutPixel& put,
          uint8_t (*index_at)(int, int) = IndexAt) {
  format.handle_type = bmDIB;
  bitmap.SetFormat(std::move(format));
  bitmap.SetSize(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) put(bitmap.ScanLine(y), x, index_at(x, y));
}

TBitmapFormat Format(uint16_t bits, uint32_t compression = BI_RGB,
                     std::vector<uint32_t> masks = {}) {
  TBitmapFormat f;
  f.bit_count = bits;
  f.compression = compression;
  for (size_t i = 0; i < masks.size(); ++i) f.masks[i] = masks[i];
  return f;
}

// The 5-bit red, green and blue of palette index i, as LayoutPalette makes it.
uint32_t Red5(uint8_t i) { return i & 31; }
uint32_t Blue5(uint8_t i) { return ((i >> 6) & 3) * 10; }
bool GreenOn(uint8_t i) { return i & 32; }

std::vector<uint8_t> Convert(TBitmap& bitmap, const std::vector<TRGBQuad>& table,
                             const uint8_t* previous = nullptr) {
  const PaletteColours palette(table);
  std::vector<uint8_t> out(static_cast<size_t>(bitmap.Width()) * bitmap.Height(), 0xEE);
  FrameToIndices(
      bitmap, palette, [&] { return previous; }, out.data());
  return out;
}

TEST(FrameIndices, EveryPixelLayoutGivesThePaletteIndices) {
  const std::vector<TRGBQuad> palette = LayoutPalette();
  auto colour = [&](uint8_t i) { return palette[i]; };
  // Tables in the order of the palette, reversed, and cut to the colours of
  // a frame's first row (the rest black, as the reader pads a short table).
  std::vector<TRGBQuad> reversed(palette.rbegin(), palette.rend());
  std::vector<TRGBQuad> cut(256);
  for (int x = 0; x < kW; ++x) cut[static_cast<size_t>(x)] = colour(IndexAt(x, 0));

  const struct {
    const char* name;
    TBitmapFormat format;
    PutPixel put;
    std::vector<TRGBQuad> table;  // for indexed layouts
    uint8_t (*index_at)(int, int);
  } cases[] = {
      {"8-bit, the palette's own table", Format(8),
       [](uint8_t* row, int x, uint8_t i) { row[x] = i; }, palette, IndexAt},
      {"8-bit, table reversed", Format(8),
       [](uint8_t* row, int x, uint8_t i) { row[x] = static_cast<uint8_t>(255 - i); }, reversed,
       IndexAt},
      {"8-bit, table cut to the used colours", Format(8),
       [](uint8_t* row, int x, uint8_t) { row[x] = static_cast<uint8_t>(x); }, cut,
       [](int x, int) { return IndexAt(x, 0); }},
      {"4-bit, table of the used colours", Format(4),
       [](uint8_t* row, int x, uint8_t) {
         row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x % 2 ? x : x << 4));
       },
       std::vector<TRGBQuad>(cut.begin(), cut.begin() + 16),
       [](int x, int) { return IndexAt(x, 0); }},
      {"1-bit",
       Format(1),
       [](uint8_t* row, int x, uint8_t) {
         if (x % 3 == 0) row[0] = static_cast<uint8_t>(row[0] | 0x80 >> x);
       },
       {colour(9), colour(200)},
       [](int x, int) { return uint8_t(x % 3 == 0 ? 200 : 9); }},
      {"24-bit",
       Format(24),
       [&](uint8_t* row, int x, uint8_t i) {
         row[3 * x] = palette[i].blue, row[3 * x + 1] = palette[i].green,
                 row[3 * x + 2] = palette[i].red;
       },
       {},
       IndexAt},
      {"32-bit, alpha ignored",
       Format(32),
       [&](uint8_t* row, int x, uint8_t i) {
         SetLe(row + 4 * x,
               0x80000000u | uint32_t{palette[i].red} << 16 | uint32_t{palette[i].green} << 8 |
                   palette[i].blue,
               4);
       },
       {},
       IndexAt},
      {"32-bit bit fields, red low",
       Format(32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}),
       [&](uint8_t* row, int x, uint8_t i) {
         SetLe(row + 4 * x,
               0x7F000000u | uint32_t{palette[i].blue} << 16 | uint32_t{palette[i].green} << 8 |
                   palette[i].red,
               4);
       },
       {},
       IndexAt},
      {"16-bit 5-5-5",
       Format(16),
       [](uint8_t* row, int x, uint8_t i) {
         SetLe(row + 2 * x, Red5(i) << 10 | (GreenOn(i) ? 31u : 0u) << 5 | Blue5(i), 2);
       },
       {},
       IndexAt},
      {"16-bit 5-6-5 bit fields",
       Format(16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}),
       [](uint8_t* row, int x, uint8_t i) {
         SetLe(row + 2 * x, Red5(i) << 11 | (GreenOn(i) ? 63u : 0u) << 5 | Blue5(i), 2);
       },
       {},
       IndexAt},
  };
  for (const auto& c : cases) {
    TBitmapFormat format = c.format;
    format.colors = c.table;
    if (format.bit_count <= 8) format.colors.resize(size_t{1} << format.bit_count);
    TBitmap bitmap;
    Draw(bitmap, format, c.put, c.index_at);
    std::vector<uint8_t> want;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) want.push_back(c.index_at(x, y));
    EXPECT_EQ(Convert(bitmap, palette), want) << c.name;
  }
}

TEST(FrameIndices, AColourThePaletteLacksNamesThePixelAndIsNeverApproximated) {
  const std::vector<TRGBQuad> palette = LayoutPalette();
  TBitmap bitmap;
  Draw(bitmap, Format(24), [&](uint8_t* row, int x, uint8_t i) {
    row[3 * x] = palette[i].blue, row[3 * x + 1] = palette[i].green,
            row[3 * x + 2] = palette[i].red;
  });
  // One step off a palette colour at (4, 2).
  bitmap.ScanLine(2)[3 * 4 + 1] ^= 1;
  const TRGBQuad c = palette[IndexAt(4, 2)];
  const std::string colour =
      ColourName(uint32_t{c.red} << 16 | uint32_t{c.green ^ 1u} << 8 | c.blue);
  try {
    Convert(bitmap, palette);
    ADD_FAILURE() << "a colour outside the palette was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The colour " + colour + " of pixel (4, 2) is not in the palette");
  }
  EXPECT_EQ(ColourName(0x0A0B0C), "#0A0B0C");

  // An 8-bit frame whose table disagrees on a used index: its colour decides.
  TBitmapFormat format = Format(8);
  format.colors = palette;
  format.colors[IndexAt(1, 1)] = TRGBQuad{1, 2, 3, 0};
  Draw(bitmap, format, [](uint8_t* row, int x, uint8_t i) { row[x] = i; });
  try {
    Convert(bitmap, palette);
    ADD_FAILURE() << "a colour outside the palette was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The colour #030201 of pixel (1, 1) is not in the palette");
  }
}

TEST(FrameIndices, PixelsOfACompressedImageAreRefused) {
  TBitmap bitmap;
  TBitmapFormat format = Format(4, BI_RLE4);
  format.handle_type = bmDDB;
  bitmap.SetFormat(format);
  bitmap.SetSize(2, 2);
  uint8_t out[4];
  const PaletteColours palette(LayoutPalette());
  try {
    FrameToIndices(bitmap, palette, nullptr, out);
    ADD_FAILURE() << "a compressed image was read";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The pixels of an image with compression 2 cannot be read");
  }
}

TEST(FrameIndices, DuplicateColoursKeepTheReplacedFilesIndexOrTakeTheLowest) {
  // Indices 3, 100 and 200 share one colour; 7 and 9 share another.
  std::vector<TRGBQuad> palette = LayoutPalette();
  palette[100] = palette[200] = palette[3];
  palette[9] = palette[7];
  const PaletteColours colours(palette);
  EXPECT_TRUE(colours.Shared(3) && colours.Shared(100) && colours.Shared(200));
  EXPECT_TRUE(colours.Shared(7) && colours.Shared(9));
  EXPECT_FALSE(colours.Shared(4));
  EXPECT_EQ(colours.Find(uint32_t{palette[200].red} << 16 | uint32_t{palette[200].green} << 8 |
                         palette[200].blue),
            3);

  // Frame: columns alternate the two shared colours and an unshared one.
  const uint8_t wanted[3] = {200, 9, 4};
  auto index_at = [](int x, int) { return uint8_t(x % 3 == 0 ? 200 : x % 3 == 1 ? 9 : 4); };
  auto put24 = [&](uint8_t* row, int x, uint8_t i) {
    row[3 * x] = palette[i].blue, row[3 * x + 1] = palette[i].green,
            row[3 * x + 2] = palette[i].red;
  };
  TBitmap bitmap;
  Draw(bitmap, Format(24), put24, index_at);

  // No replaced file: the lowest index of each colour.
  std::vector<uint8_t> out = Convert(bitmap, palette);
  for (int x = 0; x < kW; ++x)
    EXPECT_EQ(out[static_cast<size_t>(x)], x % 3 == 0 ? 3 : x % 3 == 1 ? 7 : 4);

  // The replaced file's index where it has the colour: 100 and 9 in row 0,
  // a different colour (index 5) in row 1, so the lowest there.
  std::vector<uint8_t> previous(kW * kH);
  for (int x = 0; x < kW; ++x) {
    previous[static_cast<size_t>(x)] = x % 3 == 0 ? 100 : x % 3 == 1 ? 9 : 4;
    previous[static_cast<size_t>(kW) + x] = 5;
    previous[static_cast<size_t>(2) * kW + x] = wanted[x % 3];
  }
  out = Convert(bitmap, palette, previous.data());
  for (int x = 0; x < kW; ++x) {
    EXPECT_EQ(out[static_cast<size_t>(x)], previous[static_cast<size_t>(x)]) << x;
    EXPECT_EQ(out[static_cast<size_t>(kW + x)], x % 3 == 0 ? 3 : x % 3 == 1 ? 7 : 4) << x;
    EXPECT_EQ(out[static_cast<size_t>(2 * kW + x)], wanted[x % 3]) << x;
  }

  // An 8-bit frame whose table agrees on the indices it uses keeps them,
  // duplicates included, even where other entries differ.
  TBitmapFormat format = Format(8);
  format.colors = palette;
  format.colors[50] = TRGBQuad{1, 2, 3, 0};
  Draw(
      bitmap, format, [](uint8_t* row, int x, uint8_t i) { row[x] = i; }, index_at);
  out = Convert(bitmap, palette);
  for (int x = 0; x < kW; ++x) EXPECT_EQ(out[static_cast<size_t>(x)], wanted[x % 3]);
}

// --- Whole folders -----------------------------------------------------------------

BmpFields Fields(int32_t width, int32_t height, uint16_t bits, std::vector<uint8_t> pixels,
                 std::vector<TRGBQuad> colors = {}, uint32_t compression = BI_RGB) {
  return BmpFields{.width = width,
                   .height = height,
                   .bit_count = bits,
                   .compression = compression,
                   .masks = {},
                   .colors = std::move(colors),
                   .pixels = std::move(pixels)};
}

Bytes bytes(const BmpFields& s) {
  const std::vector<uint8_t> b = BuildBmp(s);
  return Bytes(b.begin(), b.end());
}

// Points AppPath at a scratch folder with a palette image, runs unpack and
// pack in-process, and starts each test as a fresh run.
class PackTest : public ProgramTest {
 protected:
  PackTest() { WritePalette(frame_files::PaletteBmp(colours_)); }

  // Writes the TIL file and unpacks it beside itself. The record of the
  // folder's origin goes: these packs are those of a folder without one (a
  // folder made by hand, or by an older version), over targets that the
  // tests change at will; the record's checks are tested with it
  // (til/origin_record_test.cc).
  fs::path Unpack(const std::string& name, const Bytes& til) {
    frame_files::WriteFile(work_ / name, til);
    NewRun();
    ProcessTilFiles(disk_, (work_ / name).string(), "");
    fs::remove(work_ / (name + ".cadres") / ".quorvel-origin");
    return work_ / (name + ".cadres");
  }

  // The message of the pack's error, or "" when it succeeded.
  std::string PackRefusal(const fs::path& folder, const fs::path& target) {
    NewRun();
    try {
      PackFrames(disk_, folder.string(), target.string());
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
};

TEST_F(PackTest, UnpackThenPackGivesTheFileBackByteForByte) {
  // Palette images of every layout the loader takes; the frame files follow
  // the core layout of a core palette.
  std::vector<TRGBQuad> table;
  for (const Colour& c : colours_) table.push_back(TRGBQuad{c.blue, c.green, c.red, 0x33});
  BmpFields v5 = Fields(2, 1, 8, {1, 2, 0, 0}, table);
  v5.header_size = 124;
  const BmpFields top_down = Fields(2, -1, 8, {1, 2, 0, 0}, table);
  const BmpFields rle8 = Fields(2, 1, 8, {2, 5, 0, 0, 0, 1}, table, BI_RLE8);
  const struct {
    const char* layout;
    Bytes palette;
  } palettes[] = {
      {"info header", frame_files::PaletteBmp(colours_)},
      {"core header", frame_files::PaletteBmp(colours_, true)},
      {"124-byte header", bytes(v5)},
      {"top-down", bytes(top_down)},
      {"RLE8", bytes(rle8)},
  };
  const struct {
    uint16_t count, width, height;
  } sizes[] = {{1, 1, 1}, {3, 5, 3}, {2, 3, 7}, {4, 6, 2}};
  for (const auto& p : palettes) {
    WritePalette(p.palette);
    for (const auto& s : sizes) {
      SCOPED_TRACE(std::string(p.layout) + ", " + std::to_string(s.count) + " frames of " +
                   std::to_string(s.width) + " x " + std::to_string(s.height));
      const Bytes til = frame_files::TilFile(s.count, s.width, s.height);
      const fs::path folder = Unpack("round.til", til + "trailing bytes");
      EXPECT_EQ(PackRefusal(folder, work_ / "round.til"), "");
      EXPECT_EQ(frame_files::ReadFile(work_ / "round.til"), til + "trailing bytes");
      EXPECT_EQ(frame_files::ReadFile(work_ / "round.til.bak"), til + "trailing bytes");
      EXPECT_EQ(PackRefusal(folder, work_ / "fresh.til"), "");
      EXPECT_EQ(frame_files::ReadFile(work_ / "fresh.til"), til);
      fs::remove(work_ / "fresh.til");
      fs::remove_all(folder);
      fs::remove(work_ / "round.til.bak");
    }
  }
  EXPECT_EQ(frame_files::Entries(work_), std::vector<std::string>{"round.til"});

  // Frames without pixels are unpacked as files of 0 bytes, which hold no
  // bitmap to pack: a file that an unpack stopped before writing it looks
  // the same.
  for (const uint16_t width : {uint16_t{0}, uint16_t{4}}) {
    const Bytes flat = frame_files::TilFile(3, width, 0);
    const fs::path folder = Unpack("flat.til", flat);
    EXPECT_EQ(PackRefusal(folder, work_ / "flat.til"),
              "The frame file 0000.bmp has 0 bytes: it is not a bitmap");
    EXPECT_EQ(frame_files::ReadFile(work_ / "flat.til"), flat);
    fs::remove_all(folder);
  }
}

TEST_F(PackTest, TenThousandAndOneFramesWithFiveDigitNames) {
  const Bytes til = frame_files::TilFile(10001, 1, 1);
  const fs::path folder = Unpack("many.til", til);
  ASSERT_TRUE(fs::exists(folder / "10000.bmp"));
  EXPECT_EQ(PackRefusal(folder, work_ / "packed.til"), "");
  EXPECT_EQ(frame_files::ReadFile(work_ / "packed.til"), til);
  EXPECT_FALSE(fs::exists(work_ / "packed.til.bak"));
}

TEST_F(PackTest, EachPackKeepsThePreviousFileAsTheBackup) {
  const fs::path folder = Unpack("hero.til", frame_files::TilFile(2, 4, 3));
  frame_files::WriteFile(work_ / "hero.til", "first");
  frame_files::WriteFile(work_ / "hero.til.bak", "older backup");
  EXPECT_EQ(PackRefusal(folder, work_ / "hero.til"), "");
  EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til.bak"), "first");
  EXPECT_EQ(PackRefusal(folder, work_ / "hero.til"), "");
  EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til.bak"), frame_files::TilFile(2, 4, 3));
  EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til"), frame_files::TilFile(2, 4, 3));
  EXPECT_EQ(frame_files::Entries(work_),
            (std::vector<std::string>{"hero.til", "hero.til.bak", "hero.til.cadres"}));
}

TEST_F(PackTest, TheReplacedFileDecidesBetweenDuplicateColours) {
  // Palette indices 10 and 250 share a colour; the frames use both.
  std::vector<Colour> colours = colours_;
  colours[250] = colours[10];
  WritePalette(frame_files::PaletteBmp(colours));
  Bytes til = frame_files::TilFile(2, 3, 2);
  til[6] = 10, til[7] = static_cast<char>(250), til[12] = static_cast<char>(250);
  const fs::path folder = Unpack("dup.til", til);
  // Re-saved at 24 bits: the indices are gone, only the colours are left.
  for (const char* name : {"0000.bmp", "0001.bmp"}) {
    BmpFields s = Fields(3, 2, 24, {});
    const Bytes indexed = frame_files::ReadFile(folder / name);
    for (int row = 0; row < 2; ++row)
      for (int x = 0; x < 4 * 3; ++x) {
        if (x >= 9) {
          s.pixels.push_back(0);
          continue;
        }
        const Colour& c = colours[static_cast<uint8_t>(indexed[1078 + row * 4 + x / 3])];
        s.pixels.push_back(x % 3 == 0 ? c.blue : x % 3 == 1 ? c.green : c.red);
      }
    WriteFileBytes(folder / name, BuildBmp(s));
  }
  // With the original beside it, the indices come back as they were.
  EXPECT_EQ(PackRefusal(folder, work_ / "dup.til"), "");
  EXPECT_EQ(frame_files::ReadFile(work_ / "dup.til"), til);
  // Without it, each shared colour takes its lowest index.
  EXPECT_EQ(PackRefusal(folder, work_ / "fresh.til"), "");
  Bytes lowest = til;
  lowest[7] = 10, lowest[12] = 10;
  EXPECT_EQ(frame_files::ReadFile(work_ / "fresh.til"), lowest);
}

std::string Quoted(const fs::path& path) {
  std::string quoted = "\"";
  quoted += path.string();
  quoted += '"';
  return quoted;
}

TEST_F(PackTest, RefusalsLeaveTheTargetTheBackupAndTheFolderAsTheyWere) {
  const Bytes til = frame_files::TilFile(3, 3, 2);
  const struct {
    const char* what;
    std::function<void(const fs::path& folder)> spoil;
    std::string message;
    fs::path current;  // relative to the work folder
    bool target_is_folder = false;
  } cases[] = {
      {"a gap", [](const fs::path& f) { fs::remove(f / "0001.bmp"); },
       "The frame file 0001.bmp is missing before 0002.bmp", "hero.til.cadres"},
      {"no frame",
       [](const fs::path& f) {
         for (const char* n : {"0000.bmp", "0001.bmp", "0002.bmp"}) fs::remove(f / n);
         frame_files::WriteFile(f / "notes.txt", "x");
       },
       "The folder holds no frame files (0000.bmp, 0001.bmp, ...)", "hero.til.cadres"},
      {"another size",
       [&](const fs::path& f) {
         frame_files::WriteFile(f / "0002.bmp",
                                frame_files::ExpectedFrameBmp(colours_, 2, 3, Bytes(6, '\1')));
       },
       "The frame is 2 x 3 pixels, 0000.bmp is 3 x 2", fs::path("hero.til.cadres") / "0002.bmp"},
      {"an empty frame among others",
       [](const fs::path& f) { frame_files::WriteFile(f / "0001.bmp", ""); },
       "The frame file 0001.bmp has 0 bytes: it is not a bitmap",
       fs::path("hero.til.cadres") / "0001.bmp"},
      {"a colour outside the palette",
       [&](const fs::path& f) {
         frame_files::WriteFile(f / "0001.bmp",
                                bytes(Fields(3, 2, 24, std::vector<uint8_t>(24, 0x11))));
       },
       "The colour #111111 of pixel (0, 0) is not in the palette",
       fs::path("hero.til.cadres") / "0001.bmp"},
      // A table of 16 colours and a pixel of index 200: no colour, not the
      // black that fills the table.
      {"an index beyond the frame's colour table",
       [&](const fs::path& f) {
         std::vector<TRGBQuad> table;
         table.reserve(16);
         for (int i = 0; i < 16; ++i)
           table.push_back(TRGBQuad{colours_[i].blue, colours_[i].green, colours_[i].red, 0});
         BmpFields fields = Fields(3, 2, 8, {1, 2, 3, 0, 4, 200, 5, 0}, table);
         fields.colors_used = 16;
         frame_files::WriteFile(f / "0001.bmp", bytes(fields));
       },
       "The pixel (1, 0) has the index 200, beyond the 16 colours of the frame's colour table",
       fs::path("hero.til.cadres") / "0001.bmp"},
      {"no BMP file",
       [](const fs::path& f) { frame_files::WriteFile(f / "0002.bmp", "notabitmap.."); },
       "Stream read error", fs::path("hero.til.cadres") / "0002.bmp"},
      {"an RLE4 frame",
       [&](const fs::path& f) {
         frame_files::WriteFile(f / "0000.bmp",
                                bytes(Fields(3, 2, 4, {3, 0x11, 0, 0, 3, 0x11, 0, 1},
                                             std::vector<TRGBQuad>(16), BI_RLE4)));
       },
       "The pixels of an image with compression 2 cannot be read",
       fs::path("hero.til.cadres") / "0000.bmp"},
      // A few bytes claim 60000 x 60000 pixels that cannot be read: refused
      // before 3.6 GB of indices are sized for them.
      {"a huge frame of a compression without pixels",
       [&](const fs::path& f) {
         frame_files::WriteFile(f / "0000.bmp", bytes(Fields(60000, 60000, 4, {3, 0x11, 0, 1},
                                                             std::vector<TRGBQuad>(16), BI_RLE4)));
       },
       "The pixels of an image with compression 2 cannot be read",
       fs::path("hero.til.cadres") / "0000.bmp"},
      {"a folder named as a frame",
       [](const fs::path& f) {
         fs::remove(f / "0001.bmp");
         fs::create_directories(f / "0001.bmp");
       },
       "The frame file 0001.bmp is not a regular file", fs::path("hero.til.cadres") / "0001.bmp"},
      {"a target that is a folder", [](const fs::path&) {},
       Quoted(work_ / "hero.til") + " is a folder", "hero.til", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_);
    fs::create_directories(work_);
    const fs::path folder = Unpack("hero.til", til);
    c.spoil(folder);
    if (c.target_is_folder) {
      fs::remove(work_ / "hero.til");
      fs::create_directories(work_ / "hero.til");
    } else {
      frame_files::WriteFile(work_ / "hero.til", "the previous file");
    }
    frame_files::WriteFile(work_ / "hero.til.bak", "its backup");
    const std::vector<std::string> before = frame_files::Entries(work_);
    const std::vector<std::string> frames_before = frame_files::Entries(folder);

    EXPECT_EQ(PackRefusal(folder, work_ / "hero.til"), c.message);
    EXPECT_EQ(CurrentFile, (work_ / c.current).string());
    EXPECT_EQ(frame_files::Entries(work_), before);
    EXPECT_EQ(frame_files::Entries(folder), frames_before);
    if (!c.target_is_folder) {
      EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til"), "the previous file");
    }
    EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til.bak"), "its backup");
  }
}

// A folder packs into its own TIL file, however it is spelled, or into a
// name that no file has yet; any other existing file (a TIL file dropped
// together with the folder, say) is refused before anything is written.
TEST_F(PackTest, AnotherExistingFileIsNeverTheTarget) {
  const Bytes til = frame_files::TilFile(2, 3, 2);
  const fs::path folder = Unpack("hero.til", til);
  fs::create_directories(work_ / "sub");
  const struct {
    const char* what;
    fs::path target;
    bool refused;
  } cases[] = {
      {"another TIL file", work_ / "other.til", true},
      {"a file of another kind", work_ / "notes.txt", true},
      {"a name no file has", work_ / "new.til", false},
      {"its own, spelled another way", work_ / "sub" / ".." / "." / "hero.til", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frame_files::WriteFile(work_ / "hero.til", "the previous file");
    for (const char* other : {"other.til", "notes.txt"})
      frame_files::WriteFile(work_ / other, "another file");
    fs::remove(work_ / "new.til");
    fs::remove(work_ / "hero.til.bak");
    const std::vector<std::string> before = frame_files::Entries(work_);
    const std::string refusal = PackRefusal(folder, c.target);
    if (c.refused) {
      EXPECT_EQ(refusal, "The file \"" + ExpandFileName(c.target.string()) +
                             "\" exists and is not the TIL file of this folder: a folder is "
                             "packed on its own, or into a new file name");
      EXPECT_EQ(CurrentFile, folder.string());
      EXPECT_EQ(frame_files::Entries(work_), before);
      EXPECT_EQ(frame_files::ReadFile(c.target), "another file");
    } else {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(frame_files::ReadFile(c.target), til);
    }
    EXPECT_EQ(frame_files::ReadFile(work_ / "other.til"), "another file");
  }
}

// Frames are shared among workers a window of about 8 MiB at a time (here
// 8 frames of 1 MiB): every number of workers gives the file back, and a
// pack with bad frames reports the lowest, whichever window holds it and
// whichever worker met it first, leaving everything as it was.
TEST_F(PackTest, WorkersPackTheSameFileAndReportTheLowestBadFrame) {
  constexpr int kSide = 1024;
  const Bytes til = frame_files::TilFile(20, kSide, kSide);
  const Bytes wrong_size = frame_files::ExpectedFrameBmp(colours_, 2, 3, Bytes(6, '\1'));
  const Bytes foreign_colour =
      bytes(Fields(kSide, kSide, 24, std::vector<uint8_t>(kSide * kSide * 3, 0x11)));
  const std::string size_message = "The frame is 2 x 3 pixels, 0000.bmp is 1024 x 1024";
  const std::string colour_message = "The colour #111111 of pixel (0, 0) is not in the palette";
  const struct {
    std::vector<std::pair<const char*, const Bytes*>> spoiled;
    std::string message;
    const char* current;
  } cases[] = {
      {{}, "", "big.til"},
      {{{"0017.bmp", &wrong_size}, {"0013.bmp", &foreign_colour}}, colour_message, "0013.bmp"},
      {{{"0006.bmp", &foreign_colour}, {"0005.bmp", &wrong_size}, {"0019.bmp", &wrong_size}},
       size_message,
       "0005.bmp"},
      {{{"0009.bmp", &wrong_size}, {"0010.bmp", &foreign_colour}}, size_message, "0009.bmp"},
      {{{"0019.bmp", &foreign_colour}}, colour_message, "0019.bmp"},
  };
  const fs::path folder = Unpack("big.til", til);
  for (const int workers : {1, 2, 3, 8}) {
    const WorkersSetting setting(std::to_string(workers));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + c.message);
      for (const auto& [name, contents] : c.spoiled)
        frame_files::WriteFile(folder / name, *contents);
      frame_files::WriteFile(work_ / "big.til", "the previous file");
      EXPECT_EQ(PackRefusal(folder, work_ / "big.til"), c.message);
      const fs::path current = c.message.empty() ? work_ / c.current : folder / c.current;
      EXPECT_EQ(CurrentFile, current.string());
      if (c.message.empty()) {
        // Compared whole: 20 MiB are too long to print.
        EXPECT_TRUE(frame_files::ReadFile(work_ / "big.til") == til);
        EXPECT_EQ(frame_files::ReadFile(work_ / "big.til.bak"), "the previous file");
      } else {
        EXPECT_EQ(frame_files::ReadFile(work_ / "big.til"), "the previous file");
        EXPECT_FALSE(fs::exists(work_ / "big.til.bak"));
      }
      fs::remove(work_ / "big.til.bak");
      EXPECT_EQ(frame_files::Entries(work_),
                (std::vector<std::string>{"big.til", "big.til.cadres"}));
      for (const auto& spoiled : c.spoiled) {
        const int k = std::stoi(spoiled.first);
        frame_files::WriteFile(
            folder / spoiled.first,
            frame_files::ExpectedFrameBmp(colours_, kSide, kSide, frame_files::FrameOf(til, k)));
      }
    }
  }
}

// A 1-bit frame of 65535 x 40000 loads in 328 MB, but its 2.6 G indices are
// more than a 32-bit program can hold in one block: "Out of memory", not a
// crash. The frame file is sparse: its pixels are zeros the disk never holds.
TEST_F(PackTest, IndicesBeyondTheAddressSpaceAreOutOfMemory) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "a 64-bit build converts the frame";
  const fs::path folder = work_ / "huge.til.cadres";
  fs::create_directories(folder);
  const fs::path frame = folder / "0000.bmp";
  std::vector<TRGBQuad> table;
  for (const frame_files::Colour& c : {colours_[0], colours_[1]})
    table.push_back(TRGBQuad{c.blue, c.green, c.red, 0});
  frame_files::WriteFile(frame, bytes(Fields(65535, 40000, 1, {}, table)));
  fs::resize_file(frame, fs::file_size(frame) + uint64_t{8192} * 40000);
  EXPECT_EQ(PackRefusal(folder, work_ / "huge.til"), "Out of memory");
  EXPECT_FALSE(fs::exists(work_ / "huge.til"));
}

TEST_F(PackTest, APaletteThatCannotServeIsRefusedBeforeAnythingIsWritten) {
  const fs::path folder = Unpack("hero.til", frame_files::TilFile(1, 2, 2));
  const std::string palette = AppPath + "QebPalette.bmp";
  frame_files::WriteFile(palette, frame_files::PlainBmp(24));
  EXPECT_EQ(PackRefusal(folder, work_ / "hero.til"),
            "The palette image must have 8 bits per pixel, \"" + palette + "\" has 24");
  EXPECT_EQ(CurrentFile, folder.string());
  fs::remove(palette);
  EXPECT_EQ(PackRefusal(folder, work_ / "hero.til").rfind("Cannot open file \"", 0), 0u);
  EXPECT_EQ(frame_files::Entries(work_), (std::vector<std::string>{"hero.til", "hero.til.cadres"}));
  EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til"), frame_files::TilFile(1, 2, 2));
}

// --- Replacing the target ------------------------------------------------------

#ifdef _WIN32
constexpr uint32_t kReadOnlyError = 5;  // ERROR_ACCESS_DENIED
#else
constexpr uint32_t kReadOnlyError = 13;  // EACCES
#endif

TEST_F(PackTest, AReadOnlyTargetOrBackupIsRefusedAndNothingChanges) {
  const fs::path folder = Unpack("hero.til", frame_files::TilFile(2, 3, 2));
  const fs::path target = work_ / "hero.til", backup = work_ / "hero.til.bak";
  constexpr fs::perms kWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  for (const fs::path& read_only : {target, backup}) {
    SCOPED_TRACE(read_only.string());
    frame_files::WriteFile(target, "the previous file");
    frame_files::WriteFile(backup, "its backup");
    fs::permissions(read_only, kWrite, fs::perm_options::remove);
    const std::vector<std::string> before = frame_files::Entries(work_);
    EXPECT_EQ(PackRefusal(folder, target),
              "Cannot create file " + Quoted(read_only) + ". " + SysErrorMessage(kReadOnlyError));
    EXPECT_EQ(frame_files::Entries(work_), before);
    EXPECT_EQ(frame_files::ReadFile(target), "the previous file");
    EXPECT_EQ(frame_files::ReadFile(backup), "its backup");
    EXPECT_EQ(fs::status(read_only).permissions() & fs::perms::owner_write, fs::perms::none);
    fs::permissions(read_only, fs::perms::owner_write, fs::perm_options::add);
  }
}

// A run that died left its temporary files; the next pack of the same target
// removes them, but not one that a running writer holds, nor a file of the
// user's named as temporary files once were, or nearly as they are now.
TEST_F(PackTest, TemporariesOfDeadRunsAreRemovedAndAHeldOneIsKept) {
  const Bytes til = frame_files::TilFile(2, 3, 2);
  const fs::path folder = Unpack("hero.til", til);
  const std::string target = (work_ / "hero.til").string();
  for (int dead = 0; dead < 3; ++dead)
    frame_files::WriteFile(OwnFileName(target, OwnFileKind::kTemporary), "a dead run's bytes");
  const std::vector<std::string> users{"ero.til.tmp4",
                                       "hero.til.tmp",
                                       "hero.til.tmp0",
                                       "hero.til.tmp12",
                                       "hero.til.tmp3.bmp",
                                       "hero.til.tmpx",
                                       "hero.til.quorvel-tmp-0123456789abcdef"};
  for (const std::string& other : users)
    frame_files::WriteFile(work_ / other, "the user's " + other);
  const fs::path held = OwnFileName(target, OwnFileKind::kTemporary);
  FileHandle writer(OsCreateFile(held.string(), OsCreation::kNew));
  ASSERT_TRUE(writer.Valid());
  const OsWritePiece bytes{"a running writer's bytes", 24};
  ASSERT_EQ(OsWriteGather(writer.Get(), &bytes, 1), 24);
#ifndef _WIN32
  // A running pack holds its temporary file under a lock; on Windows, the
  // open without sharing is the hold.
  ASSERT_EQ(::flock(writer.Get(), LOCK_EX | LOCK_NB), 0);
#endif
  EXPECT_EQ(PackRefusal(folder, work_ / "hero.til"), "");
  (void)writer.Close();
  std::vector<std::string> expected = users;
  expected.insert(expected.end(),
                  {"hero.til", "hero.til.bak", "hero.til.cadres", held.filename().string()});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(frame_files::Entries(work_), expected);
  for (const std::string& other : users)
    EXPECT_EQ(frame_files::ReadFile(work_ / other), "the user's " + other);
  EXPECT_EQ(frame_files::ReadFile(held), "a running writer's bytes");
  EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til"), til);
}

#ifndef _WIN32
TEST_F(PackTest, TheNewFileKeepsTheModeOwnerAndGroupOfTheOld) {
  const Bytes til = frame_files::TilFile(2, 3, 2);
  const fs::path folder = Unpack("hero.til", til);
  const fs::path target = work_ / "hero.til";
  const bool root = ::geteuid() == 0;
  const struct {
    mode_t mode;
    bool given_away;  // owned by nobody:nogroup, which takes root
  } cases[] = {{0600, false}, {0640, false}, {0604, true}, {0660, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.given_away ? " given away" : ""));
    if (c.given_away && !root) continue;
    const uid_t uid = c.given_away ? 65534 : ::geteuid();
    const gid_t gid = c.given_away ? 65534 : ::getegid();
    ASSERT_EQ(::chown(target.c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    EXPECT_EQ(PackRefusal(folder, target), "");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(frame_files::ReadFile(target), til);
  }
}

// The file a link stands for is replaced and its backup kept beside it; the
// link itself, relative, absolute or through another link, stays as it was.
TEST_F(PackTest, ATargetThatIsALinkStaysALink) {
  const Bytes til = frame_files::TilFile(2, 3, 2);
  const fs::path folder = Unpack("hero.til", til);
  fs::remove(work_ / "hero.til");
  const fs::path store = work_ / "store";
  fs::create_directories(store);
  const struct {
    const char* what;
    std::vector<std::pair<fs::path, fs::path>> links;  // link, what it holds
  } cases[] = {
      {"relative", {{"hero.til", "store/real.til"}}},
      {"absolute", {{"hero.til", store / "real.til"}}},
      {"through another link",
       {{"hero.til", "store/middle.til"}, {"store/middle.til", "real.til"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(store);
    fs::create_directories(store);
    fs::remove(work_ / "hero.til");
    frame_files::WriteFile(store / "real.til", "the previous file");
    for (const auto& [link, held] : c.links) fs::create_symlink(held, work_ / link);
    EXPECT_EQ(PackRefusal(folder, work_ / "hero.til"), "");
    for (const auto& [link, held] : c.links) {
      ASSERT_TRUE(fs::is_symlink(work_ / link)) << link;
      EXPECT_EQ(fs::read_symlink(work_ / link), held);
    }
    EXPECT_EQ(frame_files::ReadFile(store / "real.til"), til);
    EXPECT_EQ(frame_files::ReadFile(store / "real.til.bak"), "the previous file");
    EXPECT_EQ(frame_files::Entries(work_),
              (std::vector<std::string>{"hero.til", "hero.til.cadres", "store"}));
  }
}
// Links decide where a file really is: a target that is a link to a frame,
// a name through a link to the folder, or through ".." from a link inside
// it, lies in the folder of its frames and is refused, with nothing
// changed. A link to the folder's own TIL file is that file; a dangling link
// names no file of the folder's.
TEST_F(PackTest, TargetsAreComparedWhereTheyReallyAre) {
  const Bytes til = frame_files::TilFile(2, 3, 2);
  const fs::path folder = Unpack("hero.til", til);
  const Bytes frame = frame_files::ReadFile(folder / "0001.bmp");
  fs::create_directories(folder / "sub");
  fs::create_symlink(folder / "0001.bmp", work_ / "t.til");
  fs::create_symlink(folder, work_ / "cad");
  fs::create_symlink(folder / "sub", work_ / "down");
  fs::create_symlink("hero.til", work_ / "alias.til");
  fs::create_symlink("missing.til", work_ / "dangling.til");
  for (const fs::path& target :
       {work_ / "t.til", work_ / "cad" / "x.til", work_ / "down" / ".." / "x.til"}) {
    SCOPED_TRACE(target.string());
    const std::vector<std::string> before = frame_files::Entries(work_);
    EXPECT_EQ(PackRefusal(folder, target), "The TIL file \"" + ExpandFileName(target.string()) +
                                               "\" would be written into the folder of its frames");
    EXPECT_EQ(frame_files::Entries(work_), before);
    EXPECT_EQ(frame_files::Entries(folder),
              (std::vector<std::string>{"0000.bmp", "0001.bmp", "sub"}));
    EXPECT_EQ(frame_files::ReadFile(folder / "0001.bmp"), frame);
  }
  EXPECT_EQ(PackRefusal(folder, work_ / "dangling.til"),
            "The file \"" + (work_ / "dangling.til").string() +
                "\" exists and is not the TIL file of this folder: a folder is packed on its "
                "own, or into a new file name");
  EXPECT_FALSE(fs::exists(work_ / "missing.til"));
  frame_files::WriteFile(work_ / "hero.til", "the previous file");
  EXPECT_EQ(PackRefusal(folder, work_ / "alias.til"), "");
  EXPECT_TRUE(fs::is_symlink(work_ / "alias.til"));
  EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til"), til);
  EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til.bak"), "the previous file");
}

// A target or backup that is no regular file (a named pipe, a socket, a
// link to a device) is refused, naming it, and stays as it was: the pack
// never puts a regular file in a device's place.
TEST_F(PackTest, ATargetThatIsNoRegularFileIsRefused) {
  const Bytes til = frame_files::TilFile(2, 3, 2);
  const fs::path folder = Unpack("hero.til", til);
  const fs::path target = work_ / "hero.til", backup = work_ / "hero.til.bak";
  enum Kind { kPipe, kSocket, kDevice };
  const struct {
    const char* what;
    Kind kind;
    bool in_backup;
  } cases[] = {{"a named pipe", kPipe, false},
               {"a socket", kSocket, false},
               {"a link to /dev/null", kDevice, false},
               {"a named pipe as the backup", kPipe, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& p : {target, backup}) fs::remove(p);
    const fs::path odd = c.in_backup ? backup : target;
    if (c.in_backup) frame_files::WriteFile(target, "the previous file");
    int socket_fd = -1;
    switch (c.kind) {
      case kPipe:
        ASSERT_EQ(::mkfifo(odd.c_str(), 0666), 0);
        break;
      case kSocket: {
        socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(odd.string().size(), sizeof address.sun_path);
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", odd.c_str());
        ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        break;
      }
      case kDevice:
        fs::create_symlink("/dev/null", odd);
        break;
    }
    const std::string named = c.kind == kDevice ? "/dev/null" : odd.string();
    const std::vector<std::string> before = frame_files::Entries(work_);
    EXPECT_EQ(PackRefusal(folder, target), "\"" + named + "\" is not a regular file");
    EXPECT_EQ(frame_files::Entries(work_), before);
    struct stat st;
    ASSERT_EQ(::lstat(odd.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    if (socket_fd >= 0) ::close(socket_fd);
  }
}

// What dead runs left beside a target, met by the next writer: temporary
// files go, and the old file's second name is never thrown away. It is
// removed where the target or the backup is that file (or holds its bytes)
// already, and becomes the backup where the last move of its replace was
// not made; two of them, or one that a running writer holds, are kept. A
// file of the user's named as such names once were is never touched.
TEST(ReplaceLeftovers, TheOldFilesSecondNameFinishesItsMoveOrGoes) {
  RealDisk disk;
  frame_files::ScratchFolder folder;
  const fs::path target = folder.Path() / "c.til", backup = folder.Path() / "c.til.bak";
  const std::vector<std::string> users{"c.til.old", "c.til.old0", "c.til.old3", "c.til.oldx"};
  std::vector<std::string> settled{"c.til", "c.til.bak"};
  settled.insert(settled.end(), users.begin(), users.end());
  const auto old_name = [&] {
    return fs::path(OwnFileName(target.string(), OwnFileKind::kOldFile));
  };
  const fs::path old0 = old_name(), old1 = old_name();
  const struct {
    const char* what;
    std::function<void()> leave;
    std::string backup_after;
    std::vector<fs::path> kept;  // besides the settled names
    bool held = false;
  } cases[] = {
      {"a second name of the target",
       [&] { fs::create_hard_link(target, old0); },
       "its backup",
       {}},
      {"a second name of the backup",
       [&] { fs::create_hard_link(backup, old0); },
       "its backup",
       {}},
      {"a copy with the target's bytes",
       [&] { frame_files::WriteFile(old0, "the new file"); },
       "its backup",
       {}},
      {"the old file after the new one took its name",
       [&] { frame_files::WriteFile(old1, "the old file"); },
       "the old file",
       {}},
      {"two old files",
       [&] {
         frame_files::WriteFile(old0, "an old file");
         frame_files::WriteFile(old1, "another old file");
       },
       "its backup",
       {old0, old1}},
      {"an old file a running writer holds",
       [&] { frame_files::WriteFile(old0, "the old file"); },
       "its backup",
       {old0},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(folder.Path())) fs::remove(entry.path());
    frame_files::WriteFile(target, "the new file");
    frame_files::WriteFile(backup, "its backup");
    for (const std::string& other : users)
      frame_files::WriteFile(folder.Path() / other, "the user's " + other);
    c.leave();
    FileHandle holder;
    if (c.held) {
      holder = FileHandle(OsOpenForReading(old0.string(), kFileShareRead, 0, nullptr));
      ASSERT_TRUE(holder.Valid());
      ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
    }
    { TMzBackupWriter writer(disk, target.string()); }  // settles, writes nothing
    std::vector<std::string> expected = settled;
    for (const fs::path& kept : c.kept) expected.push_back(kept.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(frame_files::Entries(folder.Path()), expected);
    EXPECT_EQ(frame_files::ReadFile(target), "the new file");
    EXPECT_EQ(frame_files::ReadFile(backup), c.backup_after);
    for (const std::string& other : users)
      EXPECT_EQ(frame_files::ReadFile(folder.Path() / other), "the user's " + other);
  }
}

// One target, one writer at a time: a second writer of a target that
// another holds, in this run or another, is refused before it makes
// anything; once the first is done, it goes through.
TEST(ReplaceLeftovers, ASecondWriterOfAHeldTargetIsRefused) {
  RealDisk disk;
  frame_files::ScratchFolder folder;
  const fs::path target = folder.Path() / "c.til";
  frame_files::WriteFile(target, "the previous file");
  {
    TMzBackupWriter first(disk, target.string());
    first.Write("the first", 9);
    try {
      TMzBackupWriter second(disk, target.string());
      ADD_FAILURE() << "a second writer was made";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(),
                "Another run of Quorvel is writing the file \"" + target.string() + "\"");
    }
    first.Commit();
  }
  EXPECT_EQ(frame_files::ReadFile(target), "the first");
  TMzBackupWriter second(disk, target.string());
  second.Write("the second", 10);
  second.Commit();
  EXPECT_EQ(frame_files::ReadFile(target), "the second");
  EXPECT_EQ(frame_files::ReadFile(folder.Path() / "c.til.bak"), "the first");
}

// Extended attributes of the old file (a user's note, an access ACL) are
// the new file's too, where the file system takes them.
TEST_F(PackTest, TheNewFileKeepsTheExtendedAttributesOfTheOld) {
  const Bytes til = frame_files::TilFile(2, 3, 2);
  const fs::path folder = Unpack("hero.til", til);
  const fs::path target = work_ / "hero.til";
  const std::string note = "kept by the pack";
  if (::setxattr(target.c_str(), "user.quorvel.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "the scratch folder's file system takes no user attributes";
  // An access ACL: the owner rw, user nobody r, the group r, mask r, others
  // nothing (the kernel's format: a version, then tag, permissions and id).
  std::string acl;
  auto put = [&acl](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& [tag, perm, id] :
       std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{0x01, 6, 0xFFFFFFFF},
                                                             {0x02, 4, 65534},
                                                             {0x04, 4, 0xFFFFFFFF},
                                                             {0x10, 4, 0xFFFFFFFF},
                                                             {0x20, 0, 0xFFFFFFFF}}) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  const bool with_acl =
      ::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  EXPECT_EQ(PackRefusal(folder, target), "");
  EXPECT_EQ(frame_files::ReadFile(target), til);
  auto attribute = [&](const char* name) {
    std::string value(256, '\0');
    const ssize_t n = ::getxattr(target.c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return value;
  };
  EXPECT_EQ(attribute("user.quorvel.note"), note);
  if (with_acl) {
    EXPECT_EQ(attribute("system.posix_acl_access"), acl);
  }
}
#endif

}  // namespace
