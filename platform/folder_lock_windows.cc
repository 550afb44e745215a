#include "platform/folder_lock.h"

// Each file's sharing mode keeps two runs from mixing one file; a folder
// takes no lock of its own.
FolderLock::Outcome OsLockFolder(const std::string& /*folder*/, bool /*exclusive*/,
                                 NativeHandle* /*held*/) {
  return FolderLock::Outcome::kNotLocked;
}
