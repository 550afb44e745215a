// End-to-end tests: the built program run as a child process in scratch
// folders, with its own palette copied beside it, checked by its printed
// boxes, its exit status and the bytes of the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bmp_layout.h"
#include "platform/disk.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "tests/test_support_boxes.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_process.h"
#include "til/frame_names.h"
#include "til/gif_codec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

// The name the program's copy command gives its copy.
#ifdef _WIN32
constexpr const char* kProgramFileName = "Quorvel.exe";
#else
constexpr const char* kProgramFileName = "quorvel";
#endif

// Copies a built program beside a palette and runs it in scratch folders.
class BuiltProgramTest : public ::testing::Test {
 protected:
  BuiltProgramTest()
      : bin_(root_.Path() / "bin"), work_(root_.Path() / "work"), colours_(TestColours()) {
    fs::create_directories(bin_);
    fs::create_directories(work_);
    program_ = Install(QUORVEL_BOX_PROGRAM);
    gui_program_ = Install(QUORVEL_PROGRAM);
    WriteFile(bin_ / "QebPalette.bmp", PaletteBmp(colours_));
  }

  std::string Install(const fs::path& built) {
    const fs::path copy = bin_ / built.filename();
    if (!fs::exists(copy)) fs::copy_file(fs::absolute(built), copy);
    return copy.string();
  }

  child_process::Outcome Run(const std::vector<std::string>& arguments) {
    return child_process::Run(program_, arguments, work_.string());
  }
  child_process::Outcome RunIn(const fs::path& cwd, const std::vector<std::string>& arguments) {
    return child_process::Run(program_, arguments, cwd.string());
  }

  // Every frame of the TIL file, byte for byte, and nothing else.
  void ExpectFrames(const fs::path& folder, const Bytes& til, int width, int height) {
    ExpectOnlyFrames(folder, colours_, til, width, height);
  }

  std::string Path(const fs::path& p) const { return p.string(); }

  ScratchFolder root_;
  fs::path bin_, work_;
  std::vector<Colour> colours_;
  std::string program_, gui_program_;
};

TEST_F(BuiltProgramTest, NoArgumentShowsTheUsageAndTouchesNothing) {
  const auto outcome = Run({});
  EXPECT_EQ(outcome.out,
            "Quorvel v" QUORVEL_VERSION
            "\n"
            "Usage 1:  Quorvel.exe Target.til\n"
            "Unpacks into \"Target.til.cadres\" folder.\n"
            "File masks are supported. Use \"*.til\" to unpack all TIL files.\n"
            "\n"
            "Usage 2:  Quorvel.exe InFolder [OutFolder]\n"
            "Extracts 1 cadre of each TIL file into OutFolder.\n"
            "OutFolder defaults to \"InFolder\\Til Preview\".\n"
            "\n"
            "You can simply create a desktop shortcut for Quorvel and drag files or folders you "
            "want to unpack onto it.\n"
            "\n"
            "Quorvel is free software, written from scratch.\n"
            "Give it a Target.til.cadres folder to pack the frames back into Target.til.\n"
            "Quorvel.exe :gif Target.til makes an animated GIF; --help lists every mode.\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_TRUE(Entries(work_).empty());
}

TEST_F(BuiltProgramTest, UnpackWritesEveryFrameNextToTheFile) {
  // Width 5: stored rows need padding. Bytes after the last frame are ignored.
  const Bytes til = TilFile(3, 5, 3);
  WriteFile(work_ / "walk.til", til + "trailing");
  // A further name that matches nothing is no error.
  ExpectSuccess(Run({"walk.til", "no such file.til"}));
  ExpectFrames(work_ / "walk.til.cadres", til, 5, 3);
  EXPECT_EQ(Entries(work_), (std::vector<std::string>{"walk.til", "walk.til.cadres"}));

  // Any file given by name is taken as a TIL file, whatever its extension.
  WriteFile(work_ / "walk.bin", til);
  ExpectSuccess(Run({"walk.bin"}));
  ExpectFrames(work_ / "walk.bin.cadres", til, 5, 3);
}

TEST_F(BuiltProgramTest, MaskWalksFilesOfDifferentSizesAndSkipsFolders) {
  const Bytes small = TilFile(2, 3, 2), large = TilFile(1, 6, 4);
  WriteFile(work_ / "small.til", small);
  WriteFile(work_ / "large.til", large);
  WriteFile(work_ / "notes.txt", "not a TIL file");
  fs::create_directories(work_ / "folder.til");
  ExpectSuccess(Run({Path(work_ / "*.til")}));
  ExpectFrames(work_ / "small.til.cadres", small, 3, 2);
  ExpectFrames(work_ / "large.til.cadres", large, 6, 4);
  EXPECT_EQ(Entries(work_),
            (std::vector<std::string>{"folder.til", "large.til", "large.til.cadres", "notes.txt",
                                      "small.til", "small.til.cadres"}));
}

TEST_F(BuiltProgramTest, FramesWithoutPixelsGiveEmptyFilesAndNoFramesAnEmptyFolder) {
  struct Case {
    const char* name;
    uint16_t count, width, height;
  };
  const Case cases[] = {{"none.til", 0, 4, 4}, {"narrow.til", 3, 0, 5}, {"flat.til", 2, 4, 0}};
  for (const Case& c : cases) WriteFile(work_ / c.name, TilFile(c.count, c.width, c.height));
  // A longer file of the same name that an unpack left unfinished is cut
  // to 0 bytes.
  fs::create_directories(work_ / "narrow.til.cadres");
  WriteFile(work_ / "narrow.til.cadres" / "0000.bmp", "old frame");
  WriteFile(work_ / "narrow.til.cadres" / kUnfinishedMarkName, "");
  ExpectSuccess(Run({"*.til"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = work_ / (std::string(c.name) + ".cadres");
    ASSERT_TRUE(fs::is_directory(folder));
    ASSERT_EQ(FrameEntries(folder).size(), c.count);
    for (int k = 0; k < c.count; ++k) EXPECT_EQ(fs::file_size(folder / FrameName(k)), 0u);
  }
}

// No frames to write: the frame size is never asked for, however large the
// header says it is.
TEST_F(BuiltProgramTest, NoFramesOfTheLargestSizeGiveAnEmptyFolder) {
  WriteFile(work_ / "huge.til", TilFile(0, 65535, 65535));
  ExpectSuccess(Run({"huge.til"}));
  ASSERT_TRUE(fs::is_directory(work_ / "huge.til.cadres"));
  EXPECT_TRUE(FrameEntries(work_ / "huge.til.cadres").empty());
}

TEST_F(BuiltProgramTest, FrameNumbersReachFiveDigits) {
  const Bytes til = TilFile(10001, 1, 1);
  WriteFile(work_ / "long.til", til);
  ExpectSuccess(Run({"long.til"}));
  // 0000.bmp to 9999.bmp, then 10000.bmp with all five digits. Reading
  // back a few frames is enough (10001 files are slow under wine).
  const fs::path folder = work_ / "long.til.cadres";
  std::vector<std::string> names;
  for (int k = 0; k <= 10000; ++k) names.push_back(FrameName(k));
  std::sort(names.begin(), names.end());
  ASSERT_EQ(FrameEntries(folder), names);
  for (int k : {0, 9999, 10000})
    EXPECT_EQ(ReadFile(folder / FrameName(k)), ExpectedFrameBmp(colours_, 1, 1, FrameOf(til, k)))
        << k;
}

// One frame of the largest size, 65535 x 65535, with all its 4,294,836,225
// bytes (a sparse file): the file is read in blocks, but the frame's surface
// is more than this build gives an image; refused with an error that says
// so, naming the file, never a size cut to 32 bits. Nothing is written: the
// frame folder is made only once the frames are known to fit.
TEST_F(BuiltProgramTest, LargestFrameIsRefusedCleanly) {
  fs::create_directories(work_ / "in");
  for (const fs::path& name : {work_ / "big.til", work_ / "in" / "big.til"}) {
    WriteFile(name, Bytes("\x01\x00\xFF\xFF\xFF\xFF", 6));
    fs::resize_file(name, 6 + uint64_t{65535} * 65535);
  }
  const std::string refused =
      "An image of 65535 x 65535 pixels is too large for this build (more than 2 GiB of pixels)";
  ExpectError(Run({"big.til"}), refused, "big.til");
  EXPECT_FALSE(fs::exists(work_ / "big.til.cadres"));
  ExpectError(Run({"in", "out"}), refused, Path(fs::path("in") / "big.til"));
  EXPECT_TRUE(Entries(work_ / "out").empty());
}

TEST_F(BuiltProgramTest, FailureOnTheSecondFileKeepsTheFirstAndLeavesTheThird) {
  const Bytes good = TilFile(2, 3, 3);
  for (const char* name : {"a.til", "b.til", "c.til"}) WriteFile(work_ / name, good);
  // The walk takes the files in the folder's own order; the second of them
  // is made the bad one. Rewriting a file keeps that order.
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(work_))
    order.push_back(entry.path().filename().string());
  ASSERT_EQ(order.size(), 3u);
  WriteFile(work_ / order[1], good.substr(0, 10));

  const auto outcome = Run({Path(work_ / "*.til")});
  ExpectError(outcome, "TIL data is truncated: 2 frames of 3 x 3 need 24 bytes, the file has 10",
              Path(work_ / order[1]));
  ExpectFrames(work_ / (order[0] + ".cadres"), good, 3, 3);
  EXPECT_FALSE(fs::exists(work_ / (order[1] + ".cadres")));
  EXPECT_FALSE(fs::exists(work_ / (order[2] + ".cadres")));
}

// Several items dropped at once: every file or mask is unpacked, in order,
// and one box tells the outcome of them all.
TEST_F(BuiltProgramTest, SeveralDroppedItemsAreUnpackedInOrderUnderOneBox) {
  const Bytes good = TilFile(2, 3, 3);
  for (const char* name : {"a.til", "b.til", "c1.til", "c2.til", "d.til"})
    WriteFile(work_ / name, good);
  WriteFile(work_ / "bad.til", good.substr(0, 10));
  fs::create_directories(work_ / "maps");
  fs::create_directories(work_ / "e.til.cadres");
  const std::string truncated =
      "TIL data is truncated: 2 frames of 3 x 3 need 24 bytes, the file has 10";
  const std::string among =
      "cannot be dropped together with other items: several TIL files or masks are unpacked "
      "together, a folder is previewed or packed on its own";
  struct Case {
    std::vector<std::string> arguments;
    std::string message, current_file;  // the error box; none when empty
    std::vector<std::string> unpacked;  // the TIL files whose frames are written
  };
  const Case cases[] = {
      {{"a.til", "b.til", "c*.til", "missing.til"}, "", "", {"a.til", "b.til", "c1.til", "c2.til"}},
      // The first error stops the run: what came before stays, what follows is not touched.
      {{"a.til", "bad.til", "d.til"}, truncated, "bad.til", {"a.til"}},
      // A folder among them is refused before any file is read.
      {{"a.til", "b.til", "maps"}, "The folder \"maps\" " + among, "", {}},
      {{"a.til", "e.til.cadres", "b.til"}, "The folder \"e.til.cadres\" " + among, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    for (const char* name : {"a.til", "b.til", "c1.til", "c2.til", "d.til", "bad.til"})
      fs::remove_all(work_ / (std::string(name) + ".cadres"));
    const auto outcome = Run(c.arguments);
    if (c.message.empty())
      ExpectSuccess(outcome);
    else
      ExpectError(outcome, c.message, c.current_file);
    for (const char* name : {"a.til", "b.til", "c1.til", "c2.til", "d.til"}) {
      const fs::path folder = work_ / (std::string(name) + ".cadres");
      if (std::find(c.unpacked.begin(), c.unpacked.end(), name) != c.unpacked.end())
        ExpectFrames(folder, good, 3, 3);
      else
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
    EXPECT_FALSE(fs::exists(work_ / "bad.til.cadres"));
    EXPECT_TRUE(Entries(work_ / "maps").empty());
    EXPECT_TRUE(Entries(work_ / "e.til.cadres").empty());
  }
}

TEST_F(BuiltProgramTest, MissingPaletteFailsOnTheFirstFileBeforeAnyOutput) {
  fs::remove(bin_ / "QebPalette.bmp");
  WriteFile(work_ / "a.til", TilFile(1, 2, 2));
  fs::create_directories(work_ / "in");
  WriteFile(work_ / "in" / "p.til", TilFile(1, 2, 2));
  const std::string message =
      "Cannot open file \"" + Path(bin_ / "QebPalette.bmp") + "\". " + SysErrorMessage(2);

  ExpectError(Run({"a.til"}), message, "a.til");
  EXPECT_FALSE(fs::exists(work_ / "a.til.cadres"));

  // Preview makes its folder before the walk, then meets the same error.
  ExpectError(Run({"in", "out"}), message, Path(fs::path("in") / "p.til"));
  ASSERT_TRUE(fs::is_directory(work_ / "out"));
  EXPECT_TRUE(Entries(work_ / "out").empty());

  // With nothing to convert the palette is never needed.
  ExpectSuccess(Run({"nothing*.til"}));
}

TEST_F(BuiltProgramTest, TruncatedFilesAreRefusedBeforeAnythingIsWritten) {
  // 12 bytes that claim 65535 frames of 65535 x 65535.
  WriteFile(work_ / "huge.til", Bytes(6, '\xFF') + "pixels");
  ExpectError(Run({"huge.til"}),
              "TIL data is truncated: 65535 frames of 65535 x 65535 need 281462092005381 bytes, "
              "the file has 12",
              "huge.til");
  EXPECT_FALSE(fs::exists(work_ / "huge.til.cadres"));

  fs::create_directories(work_ / "in");
  WriteFile(work_ / "in" / "short.til", TilFile(0, 4, 4) + "12345");
  ExpectError(Run({"in", "out"}),
              "TIL data is truncated: the first frame of 4 x 4 needs 22 bytes, the file has 11",
              Path(fs::path("in") / "short.til"));
  EXPECT_TRUE(Entries(work_ / "out").empty());
}

TEST_F(BuiltProgramTest, PreviewWritesTheFirstFrameOfEachFileIntoTilPreview) {
  const fs::path in = work_ / "sprites";
  fs::create_directories(in / "deeper");
  const Bytes a = TilFile(3, 5, 2), b = TilFile(1, 2, 7);
  WriteFile(in / "a.til", a);
  WriteFile(in / "b.TIL", b);
  WriteFile(in / "deeper" / "c.til", a);
  WriteFile(in / "readme.txt", "no");
  // No second argument: the default folder inside the input folder.
  ExpectSuccess(Run({Path(in)}));
  const fs::path out = in / "Til Preview";
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"a.til.bmp", "b.TIL.bmp"}));
  EXPECT_EQ(ReadFile(out / "a.til.bmp"), ExpectedFrameBmp(colours_, 5, 2, FrameOf(a, 0)));
  EXPECT_EQ(ReadFile(out / "b.TIL.bmp"), ExpectedFrameBmp(colours_, 2, 7, FrameOf(b, 0)));
  EXPECT_TRUE(Entries(in / "deeper") == std::vector<std::string>{"c.til"});
}

TEST_F(BuiltProgramTest, PreviewIntoARelativeFolderUnderTheCurrentFolder) {
  const fs::path in = root_.Path() / "input";
  fs::create_directories(in);
  const Bytes a = TilFile(2, 4, 4);
  WriteFile(in / "a.til", a);
  // A folder given with its trailing delimiter; arguments after the second
  // are ignored.
  ExpectSuccess(Run({Path(in) + kPathDelimiter, Path(fs::path("rel") / "out"), "third"}));
  EXPECT_EQ(ReadFile(work_ / "rel" / "out" / "a.til.bmp"),
            ExpectedFrameBmp(colours_, 4, 4, FrameOf(a, 0)));
  EXPECT_EQ(Entries(in), std::vector<std::string>{"a.til"});
}

TEST_F(BuiltProgramTest, PreviewFolderIsMadeEvenWhenNothingMatches) {
  fs::create_directories(work_ / "empty");
  ExpectSuccess(Run({"empty"}));
  EXPECT_TRUE(fs::is_directory(work_ / "empty" / "Til Preview"));
}

TEST_F(BuiltProgramTest, CopyCommandCopiesTheProgramIntoTheCurrentFolder) {
  const char* const copy_name = kProgramFileName;
  WriteFile(work_ / copy_name, "an older copy");
  const auto outcome = Run({":copyexe", "extra.til"});
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(Entries(work_), std::vector<std::string>{copy_name});
  EXPECT_TRUE(ReadFile(work_ / copy_name) == ReadFile(program_));
#ifndef _WIN32
  EXPECT_EQ(fs::status(work_ / copy_name).permissions(), fs::status(program_).permissions());
  // The copy is a working program.
  EXPECT_EQ(child_process::Run(Path(work_ / copy_name), {}, Path(work_)).exit_status, 0);
#endif
}

// Started from its own folder, the program is already its own copy: there
// is nothing to do, nothing to show, and the file stays as it is.
TEST_F(BuiltProgramTest, CopyCommandInTheProgramsOwnFolderDoesNothing) {
  const char* const copy_name = kProgramFileName;
  for (const std::string& built : {program_, gui_program_}) {
    SCOPED_TRACE(built);
    const fs::path own = root_.Path() / "own";
    fs::remove_all(own);
    fs::create_directories(own);
    fs::copy_file(built, own / copy_name);
    const auto outcome = child_process::Run(Path(own / copy_name), {":copyexe"}, Path(own));
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(Entries(own), std::vector<std::string>{copy_name});
    EXPECT_TRUE(ReadFile(own / copy_name) == ReadFile(built));
  }
}

TEST_F(BuiltProgramTest, FailedCopyShowsTheSystemError) {
#ifdef _WIN32
  fs::create_directories(work_ / "Quorvel.exe" / "inside");
#else
  fs::create_directories(work_ / "quorvel" / "inside");
#endif
  const auto outcome = Run({":copyexe"});
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.rfind("System Error.  Code: ", 0), 0u) << outcome.err;
#ifndef _WIN32
  EXPECT_EQ(outcome.err, ErrorBox("System Error.  Code: 21.\r\n" + SysErrorMessage(21), ""));
#endif
  // No temporary file is left behind.
  EXPECT_EQ(Entries(work_).size(), 1u);
}

TEST_F(BuiltProgramTest, CopyCommandLookAlikesAreNamesToUnpack) {
  for (const char* argument : {":COPYEXE", ":copyexe ", "copyexe", ":copyexe2"}) {
    SCOPED_TRACE(std::string("'") + argument + "'");
#ifdef _WIN32
    // Windows would drop the trailing space, and take another name.
    if (std::string(argument).back() == ' ') {
      ExpectError(Run({argument}),
                  std::string("The name \"") + argument +
                      "\" ends in a dot or a space, which Windows drops: it is refused, so that "
                      "no other file is taken for it",
                  "");
      continue;
    }
#endif
    ExpectSuccess(Run({argument}));
    EXPECT_TRUE(Entries(work_).empty());
  }
}

TEST_F(BuiltProgramTest, DefaultPaletteColoursTheSample) {
  fs::copy_file(fs::absolute(QUORVEL_DEFAULT_PALETTE), bin_ / "QebPalette.bmp",
                fs::copy_options::overwrite_existing);
  const Bytes palette = ReadFile(bin_ / "QebPalette.bmp");
  ASSERT_EQ(palette.substr(0, 2), "BM");
  ASSERT_EQ(palette[28], 8);  // biBitCount
  const Bytes sample = ReadFile(fs::absolute(QUORVEL_SAMPLE_DIR) / "bounce.til");
  WriteFile(work_ / "bounce.til", sample);
  ExpectSuccess(Run({"bounce.til"}));
  const int width = static_cast<uint8_t>(sample[2]), height = static_cast<uint8_t>(sample[4]);
  colours_ = ColoursOf(palette);
  ExpectFrames(work_ / "bounce.til.cadres", sample, width, height);
}

TEST_F(BuiltProgramTest, PackTurnsAnUnpackedFolderBackIntoItsTilFile) {
  const Bytes til = TilFile(3, 5, 3);
  WriteFile(work_ / "hero.til", til + "trailing");
  ExpectSuccess(Run({"hero.til"}));
  WriteFile(work_ / "hero.til.cadres" / "notes.txt", "an editor's file, ignored");
  // Beside the folder; the file it replaces becomes the backup, and the
  // bytes after its frames stay after the new frames.
  ExpectSuccess(Run({"hero.til.cadres"}));
  EXPECT_EQ(ReadFile(work_ / "hero.til"), til + "trailing");
  EXPECT_EQ(ReadFile(work_ / "hero.til.bak"), til + "trailing");

  // The suffix in any case, a trailing delimiter, and a target named
  // relative to the current folder.
  fs::rename(work_ / "hero.til.cadres", work_ / "Walk.Til.CADRES");
  const std::string folder = Path(root_.Path() / "work" / "Walk.Til.CADRES") + kPathDelimiter;
  ExpectSuccess(Run({folder, Path(fs::path("packed.til"))}));
  EXPECT_EQ(ReadFile(work_ / "packed.til"), til);

  // A gap is refused, naming the missing frame; nothing changes.
  fs::remove(work_ / "Walk.Til.CADRES" / "0001.bmp");
  const std::vector<std::string> before = Entries(work_);
  ExpectError(Run({"Walk.Til.CADRES"}), "The frame file 0001.bmp is missing before 0002.bmp",
              "Walk.Til.CADRES");
  EXPECT_EQ(Entries(work_), before);
  EXPECT_EQ(ReadFile(work_ / "hero.til"), til + "trailing");
  EXPECT_FALSE(fs::exists(work_ / "Walk.Til"));
}

// The GIF mode writes X.til.gif beside each TIL file, an animation that
// loops forever with the delay asked on every frame (hundredths of a second
// in the file); given back, X.til.gif packs into X.til, and the file it
// replaces becomes the backup.
TEST_F(BuiltProgramTest, GifModeMakesALoopingAnimationThatPacksBack) {
  if (!GifCodecAvailable()) GTEST_SKIP() << "this build has no GIF codec";
  const Bytes walk = TilFile(3, 5, 3), run = TilFile(2, 4, 4);
  WriteFile(work_ / "walk.til", walk + "trailing");
  WriteFile(work_ / "run.til", run);
  const struct {
    std::vector<std::string> arguments;
    int delay;  // hundredths of a second
  } cases[] = {
      {{":gif", "walk.til", "run.til"}, 10},
      {{":gif:250", "*.til"}, 25},
      {{":gif:20", Path(work_ / "*.til")}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ExpectSuccess(Run(c.arguments));
    for (const auto& [name, frames] : {std::pair{"walk.til.gif", 3}, std::pair{"run.til.gif", 2}}) {
      SCOPED_TRACE(name);
      const Bytes gif = ReadFile(work_ / name);
      EXPECT_EQ(gif.substr(0, 6), "GIF89a");
      EXPECT_NE(gif.find(std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19)),
                Bytes::npos)
          << "the block that loops the animation forever";
      RealDisk disk;
      GifDecoder decoder(disk, Path(work_ / name));
      GifImage image;
      int images = 0;
      while (decoder.NextImage(image)) {
        ++images;
        EXPECT_EQ(image.delay, c.delay);
      }
      EXPECT_EQ(images, frames);
    }
  }
  EXPECT_EQ(ReadFile(work_ / "walk.til.gif.bak").substr(0, 6), "GIF89a") << "the earlier GIF";

  // A TIL file changed since its GIF was made is not replaced by it.
  WriteFile(work_ / "walk.til", "an older file");
  ExpectError(Run({"walk.til.gif"}),
              "The TIL file \"" + Path(fs::absolute(work_ / "walk.til")) +
                  "\" changed since the GIF \"" + Path(fs::absolute(work_ / "walk.til.gif")) +
                  "\" was made of it: rename the GIF (X.til.gif packs into X.til) to pack it "
                  "into a new file, or make the GIF again",
              "walk.til");
  EXPECT_EQ(ReadFile(work_ / "walk.til"), "an older file");
  // The file it was made of is replaced, keeping the bytes after its frames.
  WriteFile(work_ / "walk.til", walk + "trailing");
  fs::remove(work_ / "run.til");
  ExpectSuccess(Run({"walk.til.gif", Path(work_ / "run.til.gif")}));
  EXPECT_EQ(ReadFile(work_ / "walk.til"), walk + "trailing");
  EXPECT_EQ(ReadFile(work_ / "walk.til.bak"), walk + "trailing");
  EXPECT_EQ(ReadFile(work_ / "run.til"), run);
  EXPECT_FALSE(fs::exists(work_ / "run.til.bak"));
}

TEST_F(BuiltProgramTest, PackRefusesAColourOutsideThePaletteNamingTheFrameFile) {
  WriteFile(work_ / "a.til", TilFile(2, 2, 1));
  ExpectSuccess(Run({"a.til"}));
  // Frame 1 re-saved at 24 bits, with a colour the palette lacks at (1, 0).
  const Colour& c = colours_[static_cast<uint8_t>(FrameOf(TilFile(2, 2, 1), 1)[0])];
  const uint8_t row[8] = {c.blue, c.green, c.red, 0x12, 0x34, 0x56, 0, 0};
  uint8_t headers[kBmpHeadersSize];
  BmpFileHeader file;
  file.bfOffBits = kBmpHeadersSize;
  file.bfSize = kBmpHeadersSize + sizeof row;
  BmpInfoHeader info;
  info.biWidth = 2;
  info.biHeight = 1;
  info.biBitCount = 24;
  WriteBmpFileHeader(headers, file);
  WriteBmpInfoHeader(headers + kBmpFileHeaderSize, info);
  Bytes bmp24(reinterpret_cast<const char*>(headers), sizeof headers);
  bmp24.append(reinterpret_cast<const char*>(row), sizeof row);
  WriteFile(work_ / "a.til.cadres" / "0001.bmp", bmp24);
  ExpectError(Run({"a.til.cadres"}), "The colour #563412 of pixel (1, 0) is not in the palette",
              Path(fs::path("a.til.cadres") / "0001.bmp"));
  EXPECT_EQ(ReadFile(work_ / "a.til"), TilFile(2, 2, 1));
  EXPECT_EQ(Entries(work_), (std::vector<std::string>{"a.til", "a.til.cadres"}));
}

#ifdef _WIN32
// The Windows program takes the options of the Linux program, anywhere among
// the names, and the help requests of Windows; an unknown option is refused
// with status 2 before anything is read or written, and "--" ends the
// options.
TEST_F(BuiltProgramTest, WindowsProgramTakesTheOptionsOfTheLinuxProgram) {
  const auto usage = Run({});
  const auto help = Run({"--help"});
  EXPECT_EQ(help.out.substr(0, usage.out.size()), usage.out);
  EXPECT_NE(help.out.find("Quorvel.exe --gif [--delay MS] NAME..."), std::string::npos) << help.out;
  for (const char* argument : {"/?", "-?", "-h", "/H", "/help", "--help"}) {
    SCOPED_TRACE(argument);
    const auto outcome = Run({argument, "x.til"});
    EXPECT_EQ(outcome.out, help.out);
    EXPECT_EQ(outcome.exit_status, 0);
  }
  const auto after_a_name = Run({"x.til", "--help"});
  EXPECT_EQ(after_a_name.out, help.out);
  const auto version = Run({"--version"});
  EXPECT_EQ(version.out, ShownBox("Quorvel v" QUORVEL_VERSION));
  EXPECT_EQ(version.exit_status, 0);
  WriteFile(work_ / "x.til", TilFile(1, 2, 2));
  const struct {
    const char* argument;
    const char* complaint;
  } refusals[] = {
      {"-x.til", "invalid option -- 'x'"},
      {"--frames", "unrecognized option '--frames'"},
      {"/frames", "unrecognized option '/frames'"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.argument);
    const auto outcome = Run({c.argument, "x.til"});
    EXPECT_EQ(outcome.err, ShownBox(std::string("Quorvel.exe: ") + c.complaint +
                                    "\r\nTry 'Quorvel.exe --help' for more information."));
    EXPECT_EQ(outcome.exit_status, 2);
  }
  EXPECT_EQ(Entries(work_), std::vector<std::string>{"x.til"});
  WriteFile(work_ / "-x.til", TilFile(1, 2, 2));
  ExpectSuccess(Run({"--", "-x.til"}));
  EXPECT_TRUE(fs::exists(work_ / "-x.til.cadres" / "0000.bmp"));
  // README's form of the GIF mode makes a GIF on Windows too.
  if (GifCodecAvailable()) {
    ExpectSuccess(Run({"--gif", "--delay", "80", "x.til"}));
    EXPECT_TRUE(fs::exists(work_ / "x.til.gif"));
    EXPECT_FALSE(fs::exists(work_ / "x.til.cadres"));
  }
}

// The GUI program itself: its boxes cannot be seen here, but the files it
// writes and its exit status can.
TEST_F(BuiltProgramTest, WindowsProgramWritesTheSameFiles) {
  const Bytes til = TilFile(2, 5, 3);
  fs::create_directories(work_ / "in");
  WriteFile(work_ / "in" / "a.til", til);
  EXPECT_EQ(
      child_process::Run(gui_program_, {Path(fs::path("in") / "a.til")}, Path(work_)).exit_status,
      0);
  ExpectFrames(work_ / "in" / "a.til.cadres", til, 5, 3);
  EXPECT_EQ(child_process::Run(gui_program_, {"in", "preview"}, Path(work_)).exit_status, 0);
  EXPECT_EQ(ReadFile(work_ / "preview" / "a.til.bmp"),
            ExpectedFrameBmp(colours_, 5, 3, FrameOf(til, 0)));
  fs::remove(work_ / "in" / "a.til");
  EXPECT_EQ(child_process::Run(gui_program_, {Path(fs::path("in") / "a.til.cadres")}, Path(work_))
                .exit_status,
            0);
  EXPECT_EQ(ReadFile(work_ / "in" / "a.til"), til);
  fs::remove(bin_ / "QebPalette.bmp");
  EXPECT_EQ(child_process::Run(gui_program_, {"in"}, Path(work_)).exit_status, 1);
  EXPECT_EQ(child_process::Run(gui_program_, {":copyexe"}, Path(work_)).exit_status, 0);
  EXPECT_TRUE(ReadFile(work_ / "Quorvel.exe") == ReadFile(gui_program_));
}

// The palette, a TIL file and frame files shown in a viewer are read all
// the same; a frame file the viewer holds cannot be overwritten.
TEST_F(BuiltProgramTest, ViewerHoldingTheInputsStopsNoRun) {
  const Bytes til = TilFile(3, 5, 3);
  WriteFile(work_ / "a.til", til);
  {
    const HeldFile palette(OpenAsViewer(Path(bin_ / "QebPalette.bmp")));
    const HeldFile source(OpenAsViewer(Path(work_ / "a.til")));
    ASSERT_TRUE(palette.Valid() && source.Valid());
    ExpectSuccess(Run({"a.til"}));
    ExpectFrames(work_ / "a.til.cadres", til, 5, 3);
    fs::create_directories(work_ / "out");
    ExpectSuccess(Run({".", "out"}));
    EXPECT_EQ(ReadFile(work_ / "out" / "a.til.bmp"),
              ExpectedFrameBmp(colours_, 5, 3, FrameOf(til, 0)));
  }
  // Packed over another file on purpose: without the record of the TIL file
  // the frames came from.
  fs::remove(work_ / "a.til.cadres" / ".quorvel-origin");
  WriteFile(work_ / "a.til", "the previous file");
  {
    const HeldFile palette(OpenAsViewer(Path(bin_ / "QebPalette.bmp")));
    const HeldFile frame(OpenAsViewer(Path(work_ / "a.til.cadres" / "0001.bmp")));
    ASSERT_TRUE(palette.Valid() && frame.Valid());
    ExpectSuccess(Run({"a.til.cadres"}));
    EXPECT_EQ(ReadFile(work_ / "a.til"), til);
    // Unpacking again reads the frame file being shown, and leaves it.
    ExpectSuccess(Run({"a.til"}));
  }
  // In a folder an unpack left unfinished, a frame file that differs is
  // written again: not while a viewer shows it.
  WriteFile(work_ / "a.til.cadres" / "0001.bmp", "half a frame");
  WriteFile(work_ / "a.til.cadres" / kUnfinishedMarkName, "");
  {
    const HeldFile frame(OpenAsViewer(Path(work_ / "a.til.cadres" / "0001.bmp")));
    ASSERT_TRUE(frame.Valid());
    const auto outcome = Run({"a.til"});
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.err.find("0001.bmp"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadFile(work_ / "a.til.cadres" / "0001.bmp"), "half a frame");
  }
}
#endif

constexpr int kWorkerCounts[] = {1, 2, 8};

// prefix, the number, suffix (built by appending: GCC 12 warns wrongly about
// "literal" + std::string).
std::string Numbered(const char* prefix, int number, const char* suffix = "") {
  std::string name = prefix;
  name += std::to_string(number);
  name += suffix;
  return name;
}

// Frames read in blocks and shared among workers give the same files as one
// worker: rows that need padding and rows that do not, frames of a block or
// more (one frame per block) and of a few bytes (many per block), frames of
// more rows than one gathered write takes (1100), and frames without pixels.
TEST_F(BuiltProgramTest, WorkersWriteTheSameFramesForEveryShape) {
  struct Shape {
    uint16_t count, width, height;
  } shapes[] = {{9, 364, 364}, {9, 363, 365}, {700, 12, 40}, {700, 13, 7},
                {5, 4, 1100},  {5, 5, 1100},  {600, 0, 9},   {3, 7, 0}};
  for (const int workers : kWorkerCounts) {
    const WorkersSetting setting(std::to_string(workers));
    for (const Shape& s : shapes) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(s.count) +
                   " frames of " + std::to_string(s.width) + " x " + std::to_string(s.height));
      const Bytes til = TilFile(s.count, s.width, s.height);
      const fs::path folder = work_ / Numbered("w", workers);
      fs::create_directories(folder);
      WriteFile(folder / "shape.til", til);
      ExpectSuccess(RunIn(folder, {"shape.til"}));
      ExpectFrames(folder / "shape.til.cadres", til, s.width, s.height);
      fs::remove_all(folder);
    }
  }
}

// Frame files that cannot be created in the middle of a run (folders have
// the names of frames 5 and 6, which workers meet at once) give the box that
// one worker gives, of frame 5, and every frame before it is whole; frames
// after it may have been written, and then whole too.
TEST_F(BuiltProgramTest, FailureAmongWorkersShowsWhatOneWorkerShows) {
  constexpr int kFailing = 5, kAlsoFailing = 6;
  const struct {
    uint16_t width, height;  // a frame per block, padded or not; many per block
  } shapes[] = {{364, 364}, {363, 365}, {20, 20}};
  for (const auto& shape : shapes) {
    const Bytes til = TilFile(12, shape.width, shape.height);
    std::string one_worker_box;
    for (const int workers : kWorkerCounts) {
      SCOPED_TRACE(std::to_string(workers) + " workers, width " + std::to_string(shape.width));
      const WorkersSetting setting(std::to_string(workers));
      const fs::path til_path = work_ / "mid.til";
      const fs::path frames = work_ / "mid.til.cadres";
      fs::remove_all(frames);
      WriteFile(til_path, til);
      fs::create_directories(frames / FrameName(kFailing) / "in the way");
      fs::create_directories(frames / FrameName(kAlsoFailing) / "in the way");
      const auto outcome = Run({"mid.til"});
      EXPECT_EQ(outcome.exit_status, 1);
      EXPECT_EQ(outcome.err.rfind("Cannot create file \"" + Path(frames / FrameName(kFailing)), 0),
                0u)
          << outcome.err;
      EXPECT_NE(outcome.err.find(".\nmid.til\n"), std::string::npos) << outcome.err;
      if (workers == 1) one_worker_box = outcome.err;
      EXPECT_EQ(outcome.err, one_worker_box);
      for (int k = 0; k < 12; ++k) {
        if (k == kFailing || k == kAlsoFailing) continue;
        const fs::path frame = frames / FrameName(k);
        if (k > kFailing && !fs::exists(frame)) continue;
        EXPECT_EQ(ReadFile(frame),
                  ExpectedFrameBmp(colours_, shape.width, shape.height, FrameOf(til, k)))
            << frame;
      }
    }
  }
}

// In preview the files are shared: of two files that cannot be written, the
// box names the one that one worker fails on first, and every file one
// worker wrote before it is there.
TEST_F(BuiltProgramTest, PreviewFailureAmongWorkersShowsWhatOneWorkerShows) {
  const fs::path in = work_ / "in";
  fs::create_directories(in);
  std::vector<Bytes> tils;
  for (int i = 0; i < 40; ++i) {
    tils.push_back(TilFile(2, static_cast<uint16_t>(3 + i % 5), 4));
    WriteFile(in / Numbered("t", i, ".til"), tils.back());
  }
  std::string one_worker_box;
  std::vector<std::string> one_worker_files;
  for (const int workers : kWorkerCounts) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const WorkersSetting setting(std::to_string(workers));
    const fs::path out = work_ / "out";
    fs::remove_all(out);
    fs::create_directories(out / "t17.til.bmp");
    fs::create_directories(out / "t29.til.bmp");
    const auto outcome = Run({Path(in), Path(out)});
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.err.find("Cannot create file"), std::string::npos) << outcome.err;
    std::vector<std::string> written = Entries(out);
    for (const std::string& name : written) {
      if (name == "t17.til.bmp" || name == "t29.til.bmp") continue;
      const int i = std::stoi(name.substr(1));
      EXPECT_EQ(ReadFile(out / name), ExpectedFrameBmp(colours_, 3 + i % 5, 4, FrameOf(tils[i], 0)))
          << name;
    }
    if (workers == 1) {
      one_worker_box = outcome.err;
      one_worker_files = written;
    }
    EXPECT_EQ(outcome.err, one_worker_box);
    EXPECT_TRUE(std::includes(written.begin(), written.end(), one_worker_files.begin(),
                              one_worker_files.end()));
  }
}

TEST_F(BuiltProgramTest, WorkersSettingOtherThan1To8IsRefusedBeforeAnything) {
  WriteFile(work_ / "a.til", TilFile(1, 2, 2));
  for (const char* value : {"0", "9", "", "two", "-1", "08", "1 "}) {
    SCOPED_TRACE(value);
    const WorkersSetting setting(value);
#ifdef _WIN32
    if (!*value) continue;  // Windows drops a variable set to nothing
#endif
    ExpectError(Run({"a.til"}),
                std::string("The environment variable QUORVEL_WORKERS must be a whole number "
                            "from 1 to 8 (the number of workers), not \"") +
                    value + "\"",
                "");
    EXPECT_EQ(Entries(work_), std::vector<std::string>{"a.til"});
  }
}

// A TIL file of 3 GiB (sparse: three small frames, then zeros it ignores)
// converts, where a whole-file load would need 3 GiB of memory and 32-bit
// sizes refuse it.
TEST_F(BuiltProgramTest, TilFileOf3GiBWithSmallFramesConvertsInLittleMemory) {
  const Bytes til = TilFile(3, 64, 33);
  WriteFile(work_ / "big.til", til);
  fs::resize_file(work_ / "big.til", uintmax_t{3} << 30);
  for (const int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    const WorkersSetting setting(std::to_string(workers));
    fs::remove_all(work_ / "big.til.cadres");
    fs::remove_all(work_ / "preview");
    ExpectSuccess(Run({"big.til"}));
    ExpectSuccess(Run({Path(work_), Path(work_ / "preview")}));
    ExpectFrames(work_ / "big.til.cadres", til, 64, 33);
    EXPECT_EQ(ReadFile(work_ / "preview" / "big.til.bmp"),
              ExpectedFrameBmp(colours_, 64, 33, FrameOf(til, 0)));
  }
  // Memory far below the file's size, also with the most workers.
  const WorkersSetting setting("8");
  for (const auto& arguments : {std::vector<std::string>{"big.til"},
                                std::vector<std::string>{Path(work_), Path(work_ / "preview")}}) {
    const uint64_t peak = child_process::PeakMemory(program_, arguments, Path(work_));
    if (peak == 0) {
      std::cerr << "[ note ] peak memory not measurable here\n";
      continue;
    }
    EXPECT_LT(peak, uint64_t{64} << 20);
  }
}

// Frames that lie past 2 GiB in the TIL file are read from their own 64-bit
// offsets: 514 frames of 4 MiB, frame 511 across the 2 GiB mark and frames
// 512 and 513 wholly past it, each with its own bytes, the frames before
// them holes that read as zeros. The frames before 511 would put 2 GiB on
// the disk, so a preloaded library drops their writes; the three frames the
// test reads are written as usual.
TEST_F(BuiltProgramTest, FramesPast2GiBAreUnpackedFromTheirOffsets) {
#ifndef QUORVEL_DISCARD_WRITES_LIBRARY
  GTEST_SKIP() << "needs a library preloaded into the Linux program";
#else
  constexpr uint16_t kWidth = 4096, kHeight = 1024, kCount = 514;
  constexpr uint64_t kFrame = uint64_t{kWidth} * kHeight;
  static_assert(6 + 511 * kFrame < uint64_t{1} << 31 && 6 + 512 * kFrame > uint64_t{1} << 31);
  const fs::path til_path = work_ / "big.til";
  {
    std::ofstream til(til_path, std::ios::binary);
    const Bytes header = TilHeaderBytes(kCount, kWidth, kHeight);
    til.write(header.data(), static_cast<std::streamsize>(header.size()));
    for (int k = 511; k < kCount; ++k) {
      til.seekp(static_cast<std::streamoff>(6 + k * kFrame));
      const Bytes frame = TilFrame(k, kFrame);
      til.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    }
  }
  ASSERT_EQ(fs::file_size(til_path), 6 + kCount * kFrame);

  child_process::Setup setup;
  setup.environment = {child_process::Preload(QUORVEL_DISCARD_WRITES_LIBRARY),
                       "QUORVEL_DISCARD_WRITES_BELOW=" + FrameName(511), "QUORVEL_WORKERS=2",
                       "ASAN_OPTIONS=verify_asan_link_order=0"};
  ExpectSuccess(child_process::RunWith(program_, {"big.til"}, Path(work_), setup));
  const fs::path frames = work_ / "big.til.cadres";
  EXPECT_EQ(FrameEntries(frames).size(), size_t{kCount});
  EXPECT_EQ(fs::file_size(frames / FrameName(0)), 0u) << "the library dropped no write";
  for (int k = 511; k < kCount; ++k)
    EXPECT_TRUE(ReadFile(frames / FrameName(k)) ==
                ExpectedFrameBmp(colours_, kWidth, kHeight, TilFrame(k, kFrame)))
        << FrameName(k);
#endif
}

// Palette images of 8.8 KB whose RLE8 headers claim 1 GB of pixels (kept in
// fuzz/regressions): one is refused at once for an info header larger than
// the file, the other converts; neither expands its pixels, so
// either run stays far below the memory of the pixels.
TEST_F(BuiltProgramTest, HostileRle8PaletteCostsNoMemory) {
  const fs::path regressions =
      fs::path(QUORVEL_TEST_DATA) / ".." / ".." / "fuzz" / "regressions" / "bitmap_loader";
  const Bytes til = TilFile(2, 3, 2);
  WriteFile(work_ / "t.til", til);
  const struct Case {
    const char* file;
    const char* error;  // nullptr: success
  } cases[] = {
      {"rle8-header-size-beyond-file.bmp", "Bitmap image is not valid"},
      {"rle8-palette-of-a-gigabyte.bmp", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::copy_file(regressions / c.file, bin_ / "QebPalette.bmp",
                  fs::copy_options::overwrite_existing);
    fs::remove_all(work_ / "t.til.cadres");
    const auto outcome = Run({"t.til"});
    if (c.error) {
      ExpectError(outcome, c.error, "t.til");
    } else {
      ExpectSuccess(outcome);
      // The frames are those of the same palette 16 pixels wide, whose
      // pixels are expanded.
      Bytes narrow = ReadFile(regressions / c.file);
      narrow[18] = 16;
      narrow[19] = narrow[20] = narrow[21] = 0;
      WriteFile(bin_ / "QebPalette.bmp", narrow);
      const fs::path narrow_work = root_.Path() / "narrow";
      fs::create_directories(narrow_work);
      WriteFile(narrow_work / "t.til", til);
      ExpectSuccess(RunIn(narrow_work, {"t.til"}));
      EXPECT_EQ(Entries(work_ / "t.til.cadres"), Entries(narrow_work / "t.til.cadres"));
      for (const char* frame : {"0000.bmp", "0001.bmp"})
        EXPECT_EQ(ReadFile(work_ / "t.til.cadres" / frame),
                  ReadFile(narrow_work / "t.til.cadres" / frame));
      fs::copy_file(regressions / c.file, bin_ / "QebPalette.bmp",
                    fs::copy_options::overwrite_existing);
    }
    const uint64_t peak = child_process::PeakMemory(program_, {"t.til"}, Path(work_));
    if (peak == 0) {
      std::cerr << "[ note ] peak memory not measurable here\n";
      continue;
    }
    EXPECT_LT(peak, uint64_t{64} << 20);
  }
}

// Every file of a folder, by name: what a refused run must leave as it was.
std::map<std::string, Bytes> FolderFiles(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : Entries(folder)) files[name] = ReadFile(folder / name);
  return files;
}

constexpr const char* kWhatToDo = ": pack the folder first, or remove it to unpack afresh";

// Unpack never overwrites an edit. A repeated unpack leaves every frame
// file as it is, not even rewritten; a frame file that differs from the TIL
// file's frame, or one beyond its count, refuses the whole unpack before
// anything changes, naming the first such frame as one worker finds it.
TEST_F(BuiltProgramTest, UnpackNeverOverwritesAnEdit) {
  const Bytes til = TilFile(6, 5, 3);
  const fs::path frames = work_ / "hero.til.cadres";
  WriteFile(work_ / "hero.til", til);
  ExpectSuccess(Run({"hero.til"}));
  const auto day_ago = fs::last_write_time(frames / FrameName(2)) - std::chrono::hours(24);
  fs::last_write_time(frames / FrameName(2), day_ago);
  ExpectSuccess(Run({"hero.til"}));
  EXPECT_EQ(fs::last_write_time(frames / FrameName(2)), day_ago) << "a frame was rewritten";
  ExpectFrames(frames, til, 5, 3);

  // Frame k with the first pixel of its top row changed to the next index.
  auto edited = [&](int k) {
    Bytes bmp = ExpectedFrameBmp(colours_, 5, 3, FrameOf(til, k));
    bmp[bmp.size() - 8] = static_cast<char>(bmp[bmp.size() - 8] ^ 1);
    return bmp;
  };
  auto differs = [&](int k, const std::string& name = "") {
    return "The frame file \"" + Path(frames / (name.empty() ? FrameName(k) : name)) +
           "\" differs from the TIL file" + kWhatToDo;
  };
  auto beyond = [&](int k, int count) {
    return "The frame file \"" + Path(frames / FrameName(k)) + "\" is beyond the TIL file's " +
           std::to_string(count) + " frames" + kWhatToDo;
  };
  // The first four frames of the file: a game update that dropped two.
  Bytes shorter = til.substr(0, 6 + 4 * 15);
  shorter[0] = 4;
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string message;
    bool among_workers = false;  // run with every number of workers
  };
  std::vector<Case> cases = {
      {"a pixel edited", [&] { WriteFile(frames / FrameName(3), edited(3)); }, differs(3)},
      {"two frames edited",
       [&] {
         WriteFile(frames / FrameName(4), edited(4));
         WriteFile(frames / FrameName(1), edited(1));
       },
       differs(1), true},
      {"a frame cut short",
       [&] {
         Bytes bmp = ReadFile(frames / FrameName(0));
         bmp.pop_back();
         WriteFile(frames / FrameName(0), bmp);
       },
       differs(0)},
      {"a frame added", [&] { fs::copy_file(frames / FrameName(0), frames / FrameName(6)); },
       beyond(6, 6)},
      {"an edit and a frame added",
       [&] {
         fs::copy_file(frames / FrameName(0), frames / FrameName(7));
         WriteFile(frames / FrameName(5), edited(5));
       },
       differs(5), true},
      // Without the record of the frames' origin, which tells frames that
      // hold no edit, nothing tells the frames beyond the count from work.
      {"a TIL file of fewer frames, without the record",
       [&] {
         fs::remove(frames / ".quorvel-origin");
         WriteFile(work_ / "hero.til", shorter);
       },
       beyond(4, 4)},
  };
#ifndef _WIN32
  // Unpack would write 0002.bmp beside it: two files of one frame.
  cases.push_back({"a frame under another case",
                   [&] { fs::rename(frames / FrameName(2), frames / "0002.BMP"); },
                   differs(2, "0002.BMP")});
#endif
  for (const Case& c : cases) {
    for (const int workers : kWorkerCounts) {
      if (workers != 1 && !c.among_workers) continue;
      const WorkersSetting setting(std::to_string(workers));
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(workers) + " workers");
      fs::remove_all(frames);
      WriteFile(work_ / "hero.til", til);
      ExpectSuccess(Run({"hero.til"}));
      c.change();
      const std::map<std::string, Bytes> before = FolderFiles(frames);
      ExpectError(Run({"hero.til"}), c.message, "hero.til");
      EXPECT_TRUE(FolderFiles(frames) == before) << "the folder changed";
    }
  }

  // A frame file whose pixels, read as a pack reads them, are the frame's
  // (bytes after its pixels) is no edit: it is left as it is.
  fs::remove_all(frames);
  WriteFile(work_ / "hero.til", til);
  ExpectSuccess(Run({"hero.til"}));
  WriteFile(frames / FrameName(5), ReadFile(frames / FrameName(5)) + "x");
  const std::map<std::string, Bytes> longer = FolderFiles(frames);
  ExpectSuccess(Run({"hero.til"}));
  EXPECT_EQ(ReadFile(frames / FrameName(5)), longer.at(FrameName(5)));

  // Packing the folder first, as the box says, makes the TIL file hold the
  // edit, and the unpack then finds nothing to change.
  fs::remove_all(frames);
  WriteFile(work_ / "hero.til", til);
  ExpectSuccess(Run({"hero.til"}));
  WriteFile(frames / FrameName(3), edited(3));
  ExpectSuccess(Run({"hero.til.cadres"}));
  const std::map<std::string, Bytes> packed = FolderFiles(frames);
  ExpectSuccess(Run({"hero.til"}));
  EXPECT_TRUE(FolderFiles(frames) == packed);
}

// An unpack that did not finish is known by its mark in the folder: pack
// refuses the folder, and the next unpack completes it, writing again the
// frames that differ and removing frame files beyond its count, and leaves
// the frames already whole as they are. A frame file of 0 bytes is no
// bitmap to pack.
TEST_F(BuiltProgramTest, UnfinishedUnpackIsCompletedByTheNextAndRefusedByPack) {
  const Bytes til = TilFile(4, 5, 3);
  WriteFile(work_ / "hero.til", til);
  const fs::path frames = work_ / "hero.til.cadres";
  fs::create_directories(frames);
  // What an unpack of a longer file left when it stopped: a whole frame, one
  // cut short, one just created, none for frame 3, one beyond the count.
  WriteFile(frames / FrameName(0), ExpectedFrameBmp(colours_, 5, 3, FrameOf(til, 0)));
  WriteFile(frames / FrameName(1),
            ExpectedFrameBmp(colours_, 5, 3, FrameOf(til, 1)).substr(0, 100));
  WriteFile(frames / FrameName(2), "");
  WriteFile(frames / FrameName(4), ExpectedFrameBmp(colours_, 5, 3, FrameOf(til, 0)));
  WriteFile(frames / kUnfinishedMarkName, "");
  const auto day_ago = fs::last_write_time(frames / FrameName(0)) - std::chrono::hours(24);
  fs::last_write_time(frames / FrameName(0), day_ago);

  const std::vector<std::string> before = Entries(work_);
  const std::map<std::string, Bytes> frames_before = FolderFiles(frames);
  ExpectError(Run({"hero.til.cadres"}), "The folder was left unfinished by an unpack: unpack again",
              "hero.til.cadres");
  EXPECT_EQ(Entries(work_), before);
  EXPECT_TRUE(FolderFiles(frames) == frames_before);
  EXPECT_EQ(ReadFile(work_ / "hero.til"), til);

  ExpectSuccess(Run({"hero.til"}));
  ExpectFrames(frames, til, 5, 3);  // the mark and 0004.bmp are gone
  EXPECT_EQ(fs::last_write_time(frames / FrameName(0)), day_ago) << "a whole frame was rewritten";
  ExpectSuccess(Run({"hero.til.cadres"}));
  EXPECT_EQ(ReadFile(work_ / "hero.til"), til);

  // Stopped after its last frame: the next unpack only clears the mark.
  WriteFile(frames / kUnfinishedMarkName, "");
  ExpectSuccess(Run({"hero.til"}));
  ExpectFrames(frames, til, 5, 3);
  EXPECT_EQ(fs::last_write_time(frames / FrameName(0)), day_ago);

  WriteFile(frames / FrameName(2), "");
  ExpectError(Run({"hero.til.cadres"}), "The frame file 0002.bmp has 0 bytes: it is not a bitmap",
              Path(fs::path("hero.til.cadres") / FrameName(2)));
  EXPECT_EQ(ReadFile(work_ / "hero.til"), til);
}

// No write through a link: a frame file's or a preview's name that is a
// symbolic link, or a file with other hard links, is refused naming it,
// before anything is written, and the file it leads to keeps its bytes. A
// hard link that holds the frame already (a copy of the folder made of
// hard links) is left as it is.
TEST_F(BuiltProgramTest, UnpackAndPreviewNeverWriteThroughALink) {
  const Bytes til = TilFile(3, 4, 2);
  WriteFile(work_ / "s.til", til);
  const fs::path frames = work_ / "s.til.cadres", victim = work_ / "victim.txt";
  const fs::path link = frames / FrameName(1);
  auto refused = [&](const fs::path& name, bool symbolic) {
    return "Cannot write \"" + Path(name) + "\": it " +
           (symbolic ? "is a symbolic link" : "has other hard links") +
           ", and no file is written through a link";
  };
  struct Case {
    const char* what;
    bool symbolic, unfinished;
  };
  std::vector<Case> cases = {{"a hard link", false, false},
                             {"a hard link in an unfinished folder", false, true}};
#ifndef _WIN32
  cases.push_back({"a symbolic link", true, false});
  cases.push_back({"a symbolic link in an unfinished folder", true, true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(frames);
    fs::create_directories(frames);
    WriteFile(victim, "the user's file");
    if (c.symbolic) {
      fs::create_symlink(fs::path("..") / "victim.txt", link);
    } else {
      fs::create_hard_link(victim, link);
    }
    if (c.unfinished) WriteFile(frames / kUnfinishedMarkName, "");
    ExpectError(Run({"s.til"}), refused(link, c.symbolic), "s.til");
    EXPECT_EQ(ReadFile(victim), "the user's file");
    EXPECT_FALSE(fs::exists(frames / FrameName(0)) && !c.unfinished) << "a frame was written";
  }
#ifndef _WIN32
  // A link to no file: nothing is made where it points.
  fs::remove_all(frames);
  fs::create_directories(frames);
  fs::create_symlink(fs::path("..") / "made.txt", link);
  ExpectError(Run({"s.til"}), refused(link, true), "s.til");
  EXPECT_FALSE(fs::exists(work_ / "made.txt"));
#endif

  // Frames that are hard links holding the frame stay as they are.
  fs::remove_all(frames);
  ExpectSuccess(Run({"s.til"}));
  fs::create_hard_link(frames / FrameName(1), work_ / "copy.bmp");
  ExpectSuccess(Run({"s.til"}));
  ExpectFrames(frames, til, 4, 2);
  EXPECT_EQ(ReadFile(work_ / "copy.bmp"), ExpectedFrameBmp(colours_, 4, 2, FrameOf(til, 1)));

  // The preview's file.
  fs::create_directories(work_ / "sprites");
  WriteFile(work_ / "sprites" / "t.til", til);
  fs::create_directories(work_ / "thumbs");
  fs::create_hard_link(victim, work_ / "thumbs" / "t.til.bmp");
  ExpectError(Run({"sprites", "thumbs"}), refused(work_ / "thumbs" / "t.til.bmp", false),
              Path(fs::path("sprites") / "t.til"));
  EXPECT_EQ(ReadFile(victim), "the user's file");
#ifndef _WIN32
  fs::remove(work_ / "thumbs" / "t.til.bmp");
  fs::create_symlink(fs::path("..") / "victim.txt", work_ / "thumbs" / "t.til.bmp");
  ExpectError(Run({"sprites", "thumbs"}), refused(work_ / "thumbs" / "t.til.bmp", true),
              Path(fs::path("sprites") / "t.til"));
  EXPECT_EQ(ReadFile(victim), "the user's file");
#endif
}

}  // namespace
