#include "platform/folder_lock.h"

// Each file's sharing mode keeps two runs from mixing one file; a folder
// takes no lock of its own.
FolderLock::Outcome FolderLock::Take(const std::string& /*folder*/, bool /*exclusive*/) {
  return Outcome::kNotLocked;
}

void FolderLock::Release() { folder_ = FileHandle(); }
