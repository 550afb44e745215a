// A lock on a folder for the length of a run: runs that write a folder hold
// it alone, runs that read it share it, and a run that meets another learns
// at once, without waiting, which kind of run holds it.
#pragma once

#include <string>

#include "platform/file.h"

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

  // Takes the lock on an existing folder without waiting: alone
  // (exclusive) to write it, shared to read it. Only another run's lock
  // refuses; a folder the file system cannot lock (no lock support, a
  // network or FUSE mount, a folder that cannot be opened) is kNotLocked,
  // and the run goes on as it would have without locks. On Windows the
  // sharing mode of each file does this work, and the outcome is always
  // kNotLocked.
  Outcome Take(const std::string& folder, bool exclusive);
  void Release();

 private:
  // The folder, open while the lock is held: closing it releases the lock.
  FileHandle folder_;
};
