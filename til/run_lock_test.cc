// Two runs on one disk in memory: the lock a run takes on its folder goes
// through the run's disk, so that a run meeting another one there is
// refused, and a run's lock ends with it.
#include "til/run_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "platform/paths.h"

namespace {

TEST(LockFolderForRun, TwoRunsOnOneDiskMeetThere) {
  const std::string folder = "out/a.til.cadres";
  const struct {
    const char* what;
    bool other_exclusive, exclusive;
    const char* other;  // what the other run is doing, as the box says; null: let in
  } cases[] = {
      {"unpack meets a writer", true, true, "writing"},
      {"pack meets a writer", true, false, "writing"},
      {"unpack meets a pack", false, true, "reading"},
      {"pack meets a pack", false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.AddFolder(folder);
    std::string message;
    {
      FolderLock other, lock;
      LockFolderForRun(disk, other, folder, c.other_exclusive);
      try {
        LockFolderForRun(disk, lock, folder + "/", c.exclusive);
      } catch (const Exception& e) {
        message = e.Message();
      }
      EXPECT_EQ(disk.OpenHandles(), c.other ? 1u : 2u);
    }
    const std::string expected = c.other ? "Another run of Quorvel is " + std::string(c.other) +
                                               " the folder \"" + ExpandFileName(folder) + "\""
                                         : "";
    EXPECT_EQ(message, expected);
    // Both runs over, the folder is free.
    EXPECT_EQ(disk.OpenHandles(), 0u);
    FolderLock next;
    EXPECT_NO_THROW(LockFolderForRun(disk, next, folder, true));
    EXPECT_EQ(disk.OpenHandles(), 1u);
  }
}

}  // namespace
