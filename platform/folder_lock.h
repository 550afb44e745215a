// A lock on a folder for the length of a run: runs that write a folder hold
// it alone, runs that read it share it, and a run that meets another learns
// at once, without waiting, which kind of run holds it.
#pragma once

#include <string>

#include "platform/file.h"

class Disk;

// A run's lock on one folder, taken through the run's disk and released,
// through that disk, when it goes.
class FolderLock {
 public:
  enum class Outcome {
    kLocked,        // held until the lock is released or destroyed
    kHeldByWriter,  // another run holds it alone
    kHeldByReader,  // other runs share it for reading
    kNotLocked,     // the file system takes no lock here: go on without one
  };

  FolderLock() = default;
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on an existing folder of `disk` (which outlives the
  // lock) without waiting, through Disk::LockFolder: alone
  // (exclusive) to write it, shared to read it. Only another run's lock
  // refuses; a folder the file system cannot lock (no lock support, a
  // network or FUSE mount, a folder that cannot be opened) is kNotLocked,
  // and the run goes on as it would have without locks. On Windows the
  // sharing mode of each file does this work, and the outcome is always
  // kNotLocked.
  Outcome Take(Disk& disk, const std::string& folder, bool exclusive);
  // Lets go of the lock, if one is held; the last OS error stays.
  void Release();

 private:
  // The folder, open on `disk_` while the lock is held: closing it releases
  // the lock.
  Disk* disk_ = nullptr;
  NativeHandle folder_ = kInvalidHandle;
};

// The system's lock, as FolderLock::Take describes it: with kLocked the
// folder is open in `held`, and the lock lasts until that handle is closed.
FolderLock::Outcome OsLockFolder(const std::string& folder, bool exclusive, NativeHandle* held);
