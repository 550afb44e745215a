// Names longer than Windows' old limit of 260 characters: the program takes
// them through every mode, as a game installed deep under "Program Files"
// gives them, and never takes a folder it cannot ask about for a mask that
// matches nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support_boxes.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_process.h"
#include "til/gif_codec.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

// The built program beside its palette, run on TIL files at the end of long
// folder chains.
class LongNamesTest : public ::testing::Test {
 protected:
  LongNamesTest() : bin_(root_.Path() / "bin"), work_(fs::absolute(root_.Path() / "work")) {
    fs::create_directories(bin_);
    fs::create_directories(work_);
    program_ = bin_ / fs::path(QUORVEL_BOX_PROGRAM).filename();
    fs::copy_file(fs::absolute(QUORVEL_BOX_PROGRAM), program_);
    WriteFile(bin_ / "QebPalette.bmp", PaletteBmp(colours_));
  }

  // A folder under work_ whose name has `length` characters, made.
  std::string FolderOfLength(size_t length) {
    std::string folder = work_.string();
    EXPECT_LT(folder.size() + 2, length);
    while (folder.size() < length) {
      const size_t part = std::min<size_t>(200, length - folder.size() - 1);
      folder += "\\" + std::string(std::max<size_t>(part, 1), 'd');
    }
    folder.resize(length);
    if (folder.back() == '\\') folder.back() = 'e';
    // One folder at a time: the tests' own walk up a long name does not
    // take the prefix.
    for (size_t end = work_.string().size() + 1; end <= folder.size(); ++end)
      if (end == folder.size() || folder[end] == '\\')
        fs::create_directory(Long(folder.substr(0, end)));
    return folder;
  }

  // The name as the tests' own file calls take it at any length.
  static fs::path Long(const std::string& name) { return fs::path("\\\\?\\" + name); }

  child_process::Outcome Run(const std::vector<std::string>& arguments) {
    return child_process::Run(program_.string(), arguments, work_.string());
  }

  ScratchFolder root_;
  fs::path bin_, work_, program_;
  const std::vector<Colour> colours_ = TestColours();
};

TEST_F(LongNamesTest, EveryModeTakesNamesBeyondTheOldLimit) {
  const Bytes til = TilFile(3, 4, 2);
  for (const size_t length : {259u, 260u, 300u, 1000u}) {
    SCOPED_TRACE(length);
    // The TIL file's full name has `length` characters.
    const std::string folder = FolderOfLength(length - 6);
    const std::string name = folder + "\\a.til";
    ASSERT_EQ(name.size(), length);
    WriteFile(Long(name), til);

    ExpectSuccess(Run({name}));
    // Each frame, read by its long name: the tests' own listing of a
    // folder does not take such names.
    ExpectFrames(Long(name + ".cadres"), colours_, til, 4, 2, 3);

    ExpectSuccess(Run({name + ".cadres"}));
    EXPECT_EQ(ReadFile(Long(name)), til);
    EXPECT_EQ(ReadFile(Long(name + ".bak")), til);

    ExpectSuccess(Run({folder}));
    EXPECT_TRUE(fs::exists(Long(folder + "\\Til Preview\\a.til.bmp")));

    if (GifCodecAvailable()) {
      ExpectSuccess(Run({"--gif", name}));
      ASSERT_TRUE(fs::exists(Long(name + ".gif")));
      ExpectSuccess(Run({name + ".gif"}));
      EXPECT_EQ(ReadFile(Long(name)), til);
    }
  }
}
}  // namespace
