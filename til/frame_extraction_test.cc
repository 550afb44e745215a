// The conversion engine in-process: when the palette image is read, how a
// palette of the wrong depth and a short TIL file are refused, and what the
// resized surface keeps.
#include "til/frame_extraction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>

#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_program.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

TByteDynArray Data(const Bytes& bytes) {
  TByteDynArray data(bytes.size());
  if (!bytes.empty()) std::memcpy(data.data(), bytes.data(), bytes.size());
  return data;
}

// Each test a fresh run, with the executable's folder in a scratch folder.
class FrameExtractionTest : public ProgramTest {
 protected:
  std::string Dir(const fs::path& p) { return p.string() + kPathDelimiter; }
};
// The slow tests of this file, which run in the native stage only.
class SlowFrameExtractionTest : public FrameExtractionTest {};

TEST_F(FrameExtractionTest, PaletteIsReadOnFirstMatchingFileAndOnlyOnce) {
  // Nothing matches: no palette is needed, so its absence goes unnoticed.
  EXPECT_NO_THROW(ProcessTilFiles(disk_, (work_ / "*.til").string(), ""));
  EXPECT_NO_THROW(ProcessTilFiles(disk_, (work_ / "*.til").string(), Dir(work_ / "preview")));
  EXPECT_EQ(PaletteBitmap, nullptr);
  EXPECT_TRUE(fs::is_directory(work_ / "preview"));
  EXPECT_EQ(CurrentFile, "");

  WritePalette(PaletteBmp(colours_));
  const Bytes a = TilFile(1, 3, 2), b = TilFile(1, 2, 3);
  WriteFile(work_ / "a.til", a);
  ProcessTilFiles(disk_, (work_ / "a.til").string(), "");
  ASSERT_NE(PaletteBitmap, nullptr);
  const TBitmap* loaded = PaletteBitmap;
  EXPECT_EQ(CurrentFile, (work_ / "a.til").string());

  // Later files of the run reuse it: the file is no longer needed.
  fs::remove(bin_ / "QebPalette.bmp");
  WriteFile(work_ / "b.til", b);
  ProcessTilFiles(disk_, (work_ / "b.til").string(), "");
  EXPECT_EQ(PaletteBitmap, loaded);
  EXPECT_EQ(ReadFile(work_ / "b.til.cadres" / "0000.bmp"),
            ExpectedFrameBmp(colours_, 2, 3, FrameOf(b, 0)));
}

TEST_F(FrameExtractionTest, PaletteOfMoreThanEightBitsIsRefusedBeforeAnyOutput) {
  WritePalette(PlainBmp(24));
  try {
    ExtractAllFrames(disk_, Data(TilFile(1, 2, 2)), Dir(work_ / "out"));
    FAIL() << "a 24-bit palette was accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The palette image must have 8 bits per pixel, \"" + AppPath +
                               "QebPalette.bmp\" has 24");
  }
  EXPECT_EQ(PaletteBitmap, nullptr);
  EXPECT_FALSE(fs::exists(work_ / "out"));
}

TEST_F(FrameExtractionTest, PaletteOfFewerBitsFailsTheFrameCopy) {
  // 1- and 4-bit images, and an empty file (an image without pixels).
  const Bytes palettes[] = {PlainBmp(1), PlainBmp(4), Bytes()};
  for (size_t i = 0; i < std::size(palettes); ++i) {
    SCOPED_TRACE(i);
    NewRun();
    WritePalette(palettes[i]);
    const fs::path out = work_ / ("out" + std::to_string(i));
    EXPECT_THROW(ExtractAllFrames(disk_, Data(TilFile(1, 2, 2)), Dir(out)), EAssertionFailed);
    // Refused before the folder is made: nothing is left.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(FrameExtractionTest, CorePalettePassesItsLayoutToFramesOfEverySize) {
  WritePalette(PaletteBmp(colours_, /*core_layout=*/true));
  const Bytes a = TilFile(2, 3, 2), b = TilFile(1, 7, 1);
  ExtractAllFrames(disk_, Data(a), Dir(work_ / "a"));
  ExtractPreviewFrame(disk_, Data(b), (work_ / "b.bmp").string());
  ExtractAllFrames(disk_, Data(a), Dir(work_ / "again"));
  for (int k = 0; k < 2; ++k)
    EXPECT_EQ(ReadFile(work_ / "again" / FrameName(k)),
              ExpectedFrameBmp(colours_, 3, 2, FrameOf(a, k), true));
  EXPECT_EQ(ReadFile(work_ / "b.bmp"), ExpectedFrameBmp(colours_, 7, 1, FrameOf(b, 0), true));
  EXPECT_EQ(fs::file_size(work_ / "a" / "0000.bmp"), 802u);
}

TEST_F(FrameExtractionTest, ShortFilesAreRefusedBeforeThePaletteOrTheSurface) {
  WritePalette(PaletteBmp(colours_));
  struct Case {
    Bytes data;
    bool preview;
  };
  // 65535 frames of 65535 x 65535 in 12 bytes: sizing the surface first
  // would ask for 4 GiB.
  const Case cases[] = {{Bytes(6, '\xFF') + "pixels", false},
                        {Bytes(6, '\xFF') + "pixels", true},
                        {Bytes("\x01\x00\x02", 3), false},
                        {Bytes("\x01\x00\x02", 3), true},
                        {TilFile(3, 2, 2).substr(0, 17), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    try {
      if (c.preview)
        ExtractPreviewFrame(disk_, Data(c.data), (work_ / "p.bmp").string());
      else
        ExtractAllFrames(disk_, Data(c.data), Dir(work_ / "out"));
      FAIL() << "a short file was accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().rfind("TIL data is truncated", 0), 0u) << e.Message();
    }
    EXPECT_EQ(PaletteBitmap, nullptr);
    EXPECT_TRUE(Entries(work_).empty());
  }
}

// The largest frame count: 65535 frames, the last one 65534.bmp, and the
// count of a 16-bit field ends the loop.
TEST_F(SlowFrameExtractionTest, LargestFrameCountWritesEveryFrame) {
#ifdef _WIN32
  // Under wine each file creation costs milliseconds, and 65535 of them take
  // many minutes; the count is the same portable code, run by the native
  // Linux build.
  GTEST_SKIP() << "65535 files are written by the Linux builds only";
#endif
  WritePalette(PaletteBmp(colours_));
  const Bytes til = TilFile(65535, 1, 1);
  const fs::path out = work_ / "out";
  ExtractAllFrames(disk_, Data(til), Dir(out));
  EXPECT_EQ(FrameEntries(out).size(), 65535u);
  for (int k : {0, 9999, 10000, 65534})
    EXPECT_EQ(ReadFile(out / FrameName(k)), ExpectedFrameBmp(colours_, 1, 1, FrameOf(til, k))) << k;
  EXPECT_FALSE(fs::exists(out / "65535.bmp"));
}

// The frames of the first file may be the user's work now: without the
// record of their origin, which tells frames that hold no edit, an unpack
// of another file into the folder is refused before it changes any of them.
TEST_F(FrameExtractionTest, SecondUnpackOfAnotherFileKeepsTheFramesOfTheFirst) {
  WritePalette(PaletteBmp(colours_));
  const Bytes three = TilFile(3, 2, 2), one = TilFile(1, 4, 1);
  ExtractAllFrames(disk_, Data(three), Dir(work_ / "out"));
  fs::remove(work_ / "out" / ".quorvel-origin");
  try {
    ExtractAllFrames(disk_, Data(one), Dir(work_ / "out"));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The frame file \"" + (work_ / "out" / "0000.bmp").string() +
                               "\" differs from the TIL file: pack the folder first, or remove "
                               "it to unpack afresh");
  }
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(ReadFile(work_ / "out" / FrameName(k)),
              ExpectedFrameBmp(colours_, 2, 2, FrameOf(three, k)));
  EXPECT_EQ(Entries(work_ / "out").size(), 3u);
}

// The frames are written from the workers' buffers: the palette image holds
// no storage of a frame's size once a file is converted, however large its
// frames.
TEST_F(FrameExtractionTest, PaletteHoldsNoFrameStorageAfterAFile) {
  WritePalette(PaletteBmp(colours_));
  const Bytes til = TilFile(1, 300, 200);
  WriteFile(work_ / "a.til", til);
  ProcessTilFiles(disk_, (work_ / "a.til").string(), "");
  ProcessTilFiles(disk_, work_.string() + kPathDelimiter + "*.til", Dir(work_ / "preview"));
  ASSERT_NE(PaletteBitmap, nullptr);
  EXPECT_TRUE(PaletteBitmap->Empty());
  EXPECT_EQ(PaletteBitmap->Bits(), nullptr);
  EXPECT_EQ(ReadFile(work_ / "preview" / "a.til.bmp"),
            ExpectedFrameBmp(colours_, 300, 200, FrameOf(til, 0)));
}

}  // namespace
