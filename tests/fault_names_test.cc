// Names that would reach another file than the one meant, end to end: an
// output folder beyond the system's limit, a pack's target inside its frames
// folder, a frames folder with trailing delimiters, and a name that differs
// from another in case only.
//
// Why the real system: the names are given on the command line of a
// started program and resolved against its working folder, and the
// searches and folders they lead to (and the limit on a name's length) are
// the system's, not the program's disk.
#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <gtest/gtest.h>
#include <errno.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support_boxes.h"
#include "tests/test_support_fault.h"
#include "tests/test_support_frames.h"
#include "til/frame_names.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

// A deep output folder: longer than the system takes, it is refused at once
// with the system's error, before anything is made or read.
TEST_F(FaultTest, OutputFolderBeyondTheSystemsLimitIsRefusedAtOnce) {
  fs::create_directories(work_ / "sprites");
  WriteFile(work_ / "sprites" / "a.til", TilFile(1, 2, 2));
  std::string deep;
  for (int i = 0; i < 65535; ++i) deep += "d/";
  const RunResult run = Start({"sprites", deep});
  ExpectError(
      run, "Cannot create file \"" + (work_ / deep).string() + "\". " + Describe(ENAMETOOLONG), "");
  EXPECT_EQ(Entries(work_), std::vector<std::string>{"sprites"});
}

// A target inside the folder of the frames would overwrite a frame with the
// TIL file's bytes: it is refused before anything is read or written.
TEST_F(FaultTest, PackTargetInsideTheFramesFolderIsRefused) {
  const Bytes til = TilFile(2, 4, 3);
  for (const char* target :
       {"a.til.cadres/0001.bmp", "a.til.cadres/sub/../new.til", "./a.til.cadres//x.til"}) {
    SCOPED_TRACE(target);
    fs::remove_all(work_);
    fs::create_directories(work_);
    WriteFrames(work_ / "a.til.cadres", colours_, til, 4, 3, 2);
    const std::vector<std::string> frames = Entries(work_ / "a.til.cadres");
    const std::string expanded =
        (work_ / fs::path(target).lexically_normal()).lexically_normal().string();
    ExpectError(Start({"a.til.cadres", target}),
                "The TIL file \"" + expanded + "\" would be written into the folder of its frames",
                "a.til.cadres");
    EXPECT_EQ(Entries(work_ / "a.til.cadres"), frames);
    ExpectFrames(work_ / "a.til.cadres", til, 4, 3, 2);
  }
}

// A frames folder named with trailing delimiters or "." components is
// packed into the TIL file beside it, not previewed.
TEST_F(FaultTest, FramesFolderWithTrailingDelimitersIsPacked) {
  const Bytes til = TilFile(2, 4, 3);
  for (const char* folder : {"a.til.cadres//", "a.til.cadres/.", "a.til.cadres/./"}) {
    SCOPED_TRACE(folder);
    fs::remove_all(work_);
    fs::create_directories(work_);
    WriteFrames(work_ / "a.til.cadres", colours_, til, 4, 3, 2);
    const RunResult run = Start({folder});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(ReadFile(work_ / "a.til"), til);
    EXPECT_FALSE(fs::exists(work_ / "a.til.cadres" / "Til Preview"));
  }
}

// The file named exactly is the one taken, beside one that differs in case.
TEST_F(FaultTest, ExactNameTakesThatFileOnly) {
  const Bytes til = TilFile(1, 2, 2);
  WriteFile(work_ / "a.til", til);
  WriteFile(work_ / "A.TIL", "not a TIL file");
  const RunResult run = Start({"a.til"});
  ExpectSuccess(run);
  EXPECT_EQ(Entries(work_), (std::vector<std::string>{"A.TIL", "a.til", "a.til.cadres"}));
  ExpectFrames(work_ / "a.til.cadres", til, 2, 2, 1);
}

}  // namespace

#endif  // __linux__ && QUORVEL_PROGRAM
