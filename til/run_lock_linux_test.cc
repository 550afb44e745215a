// The lock a run takes on its folder: refused by another run's lock with a
// box that says which kind of run holds the folder, named as the user would
// find it, and holding nothing once refused.
#include "til/run_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/exceptions.h"
#include "platform/disk.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_sysutils.h"

namespace {

// The message of the Exception LockFolderForRun raises, or "" without one.
std::string Refusal(Disk& disk, FolderLock& lock, const std::string& folder, bool exclusive) {
  try {
    LockFolderForRun(disk, lock, folder, exclusive);
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(LockFolderForRun, ARunMeetingAnotherIsRefusedNamingTheFolder) {
  RealDisk disk;
  frame_files::ScratchFolder root;
  std::filesystem::create_directories(root.Path() / "a.til.cadres");
  const std::string full = (root.Path() / "a.til.cadres").string();
  CurrentFolderScope cwd(root.Name());
  const struct {
    const char* what;
    bool other_exclusive, exclusive;
    std::string message;
  } cases[] = {
      {"unpack meets a writer", true, true,
       "Another run of Quorvel is writing the folder \"" + full + "\""},
      {"pack meets a writer", true, false,
       "Another run of Quorvel is writing the folder \"" + full + "\""},
      {"unpack meets a pack", false, true,
       "Another run of Quorvel is reading the folder \"" + full + "\""},
      {"pack meets a pack", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FolderLock other, lock;
    ASSERT_EQ(other.Take(disk, full, c.other_exclusive), FolderLock::Outcome::kLocked);
    // Named relatively, with a trailing delimiter: the box shows the full
    // name without it.
    EXPECT_EQ(Refusal(disk, lock, "a.til.cadres/", c.exclusive), c.message);
    other.Release();
    // A refused run holds nothing; one let in holds its folder.
    FolderLock next;
    EXPECT_EQ(next.Take(disk, full, true), c.message.empty() ? FolderLock::Outcome::kHeldByReader
                                                             : FolderLock::Outcome::kLocked);
  }
}

// A folder the system cannot lock is used without a lock.
TEST(LockFolderForRun, AFolderThatTakesNoLockIsUsed) {
  RealDisk disk;
  frame_files::ScratchFolder root;
  FolderLock lock;
  EXPECT_EQ(Refusal(disk, lock, (root.Path() / "missing").string(), true), "");
}

}  // namespace
