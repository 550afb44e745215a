// A real file system that fills up, end to end: a full disk while
// unpacking, among workers and while packing, with the kernel's own short
// writes (a failing close and the other single failing calls are in
// platform/disk_test.cc, in-process). Each run ends in the error box
// with exit status 1, keeps what it wrote before the fault and writes
// nothing after it; a pack keeps the TIL file and its backup.
//
// Why the real system: the disk is a small tmpfs that the kernel fills page
// by page, so where a write falls short, by how much, and which worker's
// frame meets it first are the kernel's, not a rule a test chose.
#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <gtest/gtest.h>
#include <unistd.h>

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

TEST_F(FaultTest, FullDiskStopsWithAStreamWriteErrorAndKeepsTheFramesBefore) {
  // 64 x 64 frames: 5174-byte files, two pages each. The disk holds the TIL
  // file and a few frames; a later frame runs out of room part way.
  constexpr int kSide = 64, kCount = 24;
  constexpr size_t kFrameFile = 1078 + kSide * kSide;
  const Bytes til = TilFile(kCount, kSide, kSide);
  const fs::path disk = root_.Path() / "disk";
  SmallDisk small(disk, til.size() + 6 * kFrameFile);
  const fs::path til_path = disk / "full.til";
  const fs::path frames = disk / "full.til.cadres";
  WriteFile(til_path, til);

  // A device such as /dev/full is no frame file (it is refused before a
  // byte is written), so it cannot stand in for a full disk.
  if (!small.Mounted()) GTEST_SKIP() << "tmpfs not mountable here: " << small.Error();
  const RunResult run = Start({til_path.string()});
  ExpectError(run, "Stream write error", til_path.string());

  // The frames before the failing one are whole; the failing one holds a
  // prefix of its bytes; nothing after it was started.
  int failed = 0;
  while (failed < kCount && fs::exists(frames / FrameName(failed)) &&
         !fs::is_symlink(frames / FrameName(failed)) &&
         fs::file_size(frames / FrameName(failed)) == kFrameFile)
    ++failed;
  ASSERT_GT(failed, 0) << "the disk was full before the first frame";
  ASSERT_LT(failed, kCount) << "every frame fitted: the disk never filled";
  ExpectFrames(frames, til, kSide, kSide, failed);
  const Bytes partial = ReadFile(frames / FrameName(failed));
  const Bytes whole = ExpectedFrameBmp(colours_, kSide, kSide, FrameOf(til, failed));
  EXPECT_LT(partial.size(), whole.size());
  EXPECT_EQ(partial, whole.substr(0, partial.size())) << "the partly written frame";
  EXPECT_FALSE(fs::exists(frames / FrameName(failed + 1)));
}

// The same with frames shared among workers, a frame per block: whichever
// frames they were writing when the disk filled, the box is the one of one
// worker, the frames before the first short one are whole and that one holds
// a prefix of its bytes (or nothing).
TEST_F(FaultTest, FullDiskAmongWorkersShowsWhatOneWorkerShows) {
  constexpr int kSide = 364, kCount = 16;
  constexpr size_t kFrameFile = 1078 + kSide * kSide;
  const Bytes til = TilFile(kCount, kSide, kSide);
  for (const char* workers : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string(workers) + " workers");
    const fs::path disk = root_.Path() / (std::string("disk") + workers);
    SmallDisk small(disk, til.size() + 6 * kFrameFile);
    if (!small.Mounted()) GTEST_SKIP() << "tmpfs not mountable (" << small.Error() << ")";
    const fs::path til_path = disk / "full.til";
    const fs::path frames = disk / "full.til.cadres";
    WriteFile(til_path, til);
    const RunResult run = StartWithWorkers({til_path.string()}, workers);
    ExpectError(run, "Stream write error", til_path.string());
    int failed = 0;
    while (failed < kCount && fs::exists(frames / FrameName(failed)) &&
           fs::file_size(frames / FrameName(failed)) == kFrameFile)
      ++failed;
    // With several workers, later frames may have taken the room that an
    // earlier one was about to use, down to frame 0.
    if (std::string(workers) == "1") {
      ASSERT_GT(failed, 0) << "the disk was full before the first frame";
    }
    ASSERT_LT(failed, kCount) << "every frame fitted: the disk never filled";
    ExpectFrames(frames, til, kSide, kSide, failed);
    if (fs::exists(frames / FrameName(failed))) {
      const Bytes partial = ReadFile(frames / FrameName(failed));
      const Bytes whole = ExpectedFrameBmp(colours_, kSide, kSide, FrameOf(til, failed));
      EXPECT_EQ(partial, whole.substr(0, partial.size())) << "the partly written frame";
    }
  }
}

TEST_F(FaultTest, FullDiskWhilePackingKeepsTheFileAndItsBackup) {
  constexpr int kSide = 64, kCount = 24;
  constexpr size_t kPage = 4096;
  const Bytes til = TilFile(kCount, kSide, kSide);
  auto pages = [&](size_t bytes) { return (bytes + kPage - 1) / kPage; };
  // Room for the frames, the old file and its backup, and a few pages: not
  // for the new file.
  const size_t room = (kCount * pages(1078 + kSide * kSide) + pages(til.size()) + 1 + 4) * kPage;
  const fs::path disk = root_.Path() / "disk";
  SmallDisk small(disk, room);
  if (!small.Mounted()) GTEST_SKIP() << "tmpfs not mountable: " << small.Error();
  WriteFrames(disk / "full.til.cadres", colours_, til, kSide, kSide, kCount);
  const Bytes previous = til.substr(0, til.size() - 1);
  WriteFile(disk / "full.til", previous);
  WriteFile(disk / "full.til.bak", "its backup");
  const std::vector<std::string> before = Entries(disk);

  ExpectError(Start({(disk / "full.til.cadres").string()}), "Stream write error",
              (disk / "full.til").string());
  EXPECT_EQ(Entries(disk), before);
  EXPECT_EQ(ReadFile(disk / "full.til"), previous);
  EXPECT_EQ(ReadFile(disk / "full.til.bak"), "its backup");
}

}  // namespace

#endif  // __linux__ && QUORVEL_PROGRAM
