// The lock on a run's folder, taken twice in one process as two runs would
// take it: writers hold a folder alone, readers share it, the one refused
// learns who holds it, and the lock goes with its holder on every path.
#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/disk.h"
#include "tests/test_support_frames.h"

namespace {
using Outcome = FolderLock::Outcome;

TEST(FolderLock, ASecondLockOnTheSameFolder) {
  RealDisk disk;
  const struct {
    const char* what;
    bool first_exclusive, second_exclusive;
    Outcome second;
  } cases[] = {
      {"writer meets a writer", true, true, Outcome::kHeldByWriter},
      {"reader meets a writer", true, false, Outcome::kHeldByWriter},
      {"writer meets a reader", false, true, Outcome::kHeldByReader},
      {"reader meets a reader", false, false, Outcome::kLocked},
  };
  frame_files::ScratchFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FolderLock first, second;
    ASSERT_EQ(first.Take(disk, folder.Name(), c.first_exclusive), Outcome::kLocked);
    EXPECT_EQ(second.Take(disk, folder.Name(), c.second_exclusive), c.second);
    // Refused, it holds nothing: the first one's release frees the folder.
    first.Release();
    FolderLock third;
    EXPECT_EQ(third.Take(disk, folder.Name(), true),
              c.second == Outcome::kLocked ? Outcome::kHeldByReader : Outcome::kLocked);
  }
}

TEST(FolderLock, IsReleasedOnEveryPath) {
  RealDisk disk;
  frame_files::ScratchFolder folder, other;
  FolderLock probe;
  {
    FolderLock held;
    ASSERT_EQ(held.Take(disk, folder.Name(), true), Outcome::kLocked);
  }
  EXPECT_EQ(probe.Take(disk, folder.Name(), true), Outcome::kLocked)
      << "kept past its holder's end";
  probe.Release();
  // Taking another folder lets go of the first.
  FolderLock moving;
  ASSERT_EQ(moving.Take(disk, folder.Name(), true), Outcome::kLocked);
  ASSERT_EQ(moving.Take(disk, other.Name(), true), Outcome::kLocked);
  EXPECT_EQ(probe.Take(disk, folder.Name(), true), Outcome::kLocked)
      << "kept after another was taken";
  probe.Release();
  EXPECT_EQ(probe.Take(disk, other.Name(), false), Outcome::kHeldByWriter);
  // Released twice, or never taken, is harmless.
  moving.Release();
  moving.Release();
  FolderLock never;
  never.Release();
  EXPECT_EQ(probe.Take(disk, other.Name(), true), Outcome::kLocked);
}

// A folder that cannot be opened takes no lock, and refuses no run.
TEST(FolderLock, AFolderThatCannotBeOpenedIsNotLocked) {
  RealDisk disk;
  frame_files::ScratchFolder folder;
  FolderLock lock;
  EXPECT_EQ(lock.Take(disk, (folder.Path() / "missing").string(), true), Outcome::kNotLocked);
  frame_files::WriteFile(folder.Path() / "file", "x");
  EXPECT_EQ(lock.Take(disk, (folder.Path() / "file").string(), true), Outcome::kNotLocked);
}

}  // namespace
