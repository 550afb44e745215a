// The layout every frame file of one TIL file shares, made once before the
// workers start: the palette image's pixels dropped, the output folder made
// even for an empty file, no surface asked for where there are no pixels,
// rows padded to whole words, and the head of the frame files.
#include "til/frame_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_program.h"
#include "til/run_context.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

class PrepareFramesTest : public ProgramTest {
 protected:
  PrepareFramesTest() { WritePalette(PaletteBmp(colours_)); }
  FrameLayout Prepare(uint16_t count, uint16_t width, uint16_t height, const std::string* out_dir,
                      bool copies_frames = true) {
    TRunContext run(disk_);
    return PrepareFrames(run, ::TilHeader{count, width, height}, out_dir, copies_frames);
  }
  int PaletteHeight() {
    TRunContext run(disk_);
    return run.Palette().Height();
  }
};

// An empty TIL file gets its folder and nothing more, whatever frame size
// its header gives: no surface of that size is asked for.
TEST_F(PrepareFramesTest, ZeroFramesMakeTheFolderOnly) {
  const std::string out = (work_ / "a" / "b.til.cadres").string() + kPathDelimiter;
  const FrameLayout layout = Prepare(0, 65535, 65535, &out);
  EXPECT_TRUE(layout.empty);
  EXPECT_EQ(layout.head.size, 0u);
  EXPECT_TRUE(fs::is_directory(work_ / "a" / "b.til.cadres"));
  EXPECT_EQ(PaletteHeight(), 0) << "the palette image's pixels were kept";
}

// Frames too large for this build are refused before the folder is made:
// a refused file leaves nothing behind.
TEST_F(PrepareFramesTest, RefusedFramesMakeNoFolder) {
  const std::string out = (work_ / "a" / "b.til.cadres").string() + kPathDelimiter;
  EXPECT_THROW(Prepare(1, 65535, 65535, &out), Exception);
  EXPECT_FALSE(fs::exists(work_ / "a"));
}

TEST_F(PrepareFramesTest, FramesWithoutPixelsHaveNoHead) {
  for (const auto& [width, height] : {std::pair<uint16_t, uint16_t>{0, 7}, {7, 0}, {0, 0}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    NewRun();
    const FrameLayout layout = Prepare(3, width, height, nullptr);
    EXPECT_TRUE(layout.empty);
    EXPECT_EQ(layout.frame_size, 0u);
    EXPECT_EQ(layout.head.size, 0u);
  }
}

// Rows of 5 bytes are stored in 8; the head is the one the format gives a
// frame file of that size.
TEST_F(PrepareFramesTest, PaddedRowsAndTheHeadOfTheFrameFiles) {
  for (const auto& [width, height] : {std::pair<uint16_t, uint16_t>{5, 3}, {8, 2}, {1, 1}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    NewRun();
    const FrameLayout layout = Prepare(2, width, height, nullptr);
    ASSERT_FALSE(layout.empty);
    EXPECT_EQ(layout.frame_size, uint64_t{width} * height);
    EXPECT_EQ(layout.stride, (width + 3u) / 4 * 4);
    EXPECT_EQ(layout.Padded(), width % 4 != 0);
    const Bytes file = ExpectedFrameBmp(colours_, width, height, TilFrame(0, width * height));
    ASSERT_EQ(file.size(), layout.head.size + layout.StoredSize());
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(layout.head.bytes.data()), layout.head.size),
              file.substr(0, layout.head.size));
  }
}

// A palette image of 1 bit cannot take a frame's indices: a run that copies
// frames is refused before any is written.
TEST_F(PrepareFramesTest, APaletteImageFramesCannotBeCopiedIntoIsRefused) {
  WritePalette(PlainBmp(1));
  EXPECT_THROW(Prepare(2, 4, 4, nullptr, true), EAssertionFailed);
}

}  // namespace
