/*
 * Turns the outcome of taking the caller's lock into a plain return or an Exception that names the
 * folder.
 */
#include "til/run_lock.h"

#include "lib/MzSysUtils.h"
#include "platform/exceptions.h"
#include "platform/paths.h"

void LockFolderForRun(Disk& disk, FolderLock& lock, const std::string& folder, bool exclusive) {
  const char* other = nullptr;
  switch (lock.Take(disk, folder, exclusive)) {
    case FolderLock::Outcome::kLocked:
    // A missing folder ends here too, so returning does not prove the lock is held.
    case FolderLock::Outcome::kNotLocked:
      return;
    case FolderLock::Outcome::kHeldByWriter:
      other = "writing";
      break;
    case FolderLock::Outcome::kHeldByReader:
      other = "reading";
      break;
  }
  throw Exception(std::string("Another run of Quorvel is ") + other + " the folder \"" +
                  ExpandFileName(WithoutTrailingDelimiter(folder)) + "\"");
}
