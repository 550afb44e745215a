/*
 * Asks the disk for a folder lock, remembers the disk and the handle while the lock is held, and
 * closes that handle to release it.
 */
#include "platform/folder_lock.h"

#include "platform/disk.h"
#include "platform/os_error.h"

FolderLock::Outcome FolderLock::Take(Disk& disk, const std::string& folder, bool exclusive) {
  // A refused Take therefore leaves no older lock behind.
  Release();
  NativeHandle held = kInvalidHandle;
  const Outcome outcome = disk.LockFolder(folder, exclusive, &held);
  if (outcome == Outcome::kLocked) {
    disk_ = &disk;
    folder_ = held;
  }
  return outcome;
}

void FolderLock::Release() {
  if (folder_ == kInvalidHandle) return;
  const uint32_t code = LastOSError();
  (void)disk_->Close(folder_);
  folder_ = kInvalidHandle;
  disk_ = nullptr;
  SetLastOSError(code);
}
