// The calls that create, write and close output files, behind one narrow
// interface: the program writes through the real disk, and tests put in a
// disk that fails where they choose, on every system alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

// The disk that output files are written to.
class Disk {
 public:
  virtual ~Disk() = default;
  // As OsCreateFile with normal attributes: kInvalidHandle with the last OS
  // error set on failure.
  virtual NativeHandle Create(const std::string& name, uint32_t access, uint32_t share,
                              uint32_t disposition) = 0;
  // As OsWriteGather: the count written, short when the disk is full, or -1
  // with the last OS error set.
  virtual int64_t Write(NativeHandle handle, const OsWritePiece* pieces, size_t count) = 0;
  // As OsFlushFile: false with the last OS error set.
  virtual bool Flush(NativeHandle handle) = 0;
  // As OsCloseFile: the handle is closed either way; false with the last OS
  // error set when data written before may not have reached the disk.
  virtual bool Close(NativeHandle handle) = 0;
  // As OsLinkFile and OsRenameFile, the steps that put a finished file in
  // place of another: false with the last OS error set. A disk that only
  // fails writes leaves them to the file system.
  virtual bool Link(const std::string& existing, const std::string& link);
  virtual bool Rename(const std::string& from, const std::string& to);
};

// The file system itself.
class RealDisk : public Disk {
 public:
  NativeHandle Create(const std::string& name, uint32_t access, uint32_t share,
                      uint32_t disposition) override;
  int64_t Write(NativeHandle handle, const OsWritePiece* pieces, size_t count) override;
  bool Flush(NativeHandle handle) override;
  bool Close(NativeHandle handle) override;
};

// The disk every output file goes to: the real one unless a test has put
// another in its place. SetOutputDisk(nullptr) restores the real one.
Disk& OutputDisk();
void SetOutputDisk(Disk* disk);

// True for the OS error codes of a disk (or a quota) that is full: a write
// that fails with one is the short write it stands for, "Stream write
// error", whether or not some bytes went out before.
bool IsDiskFullError(uint32_t code);

// Closes a writer's file through the output disk; false when the close
// failed (see Disk::Close), which a writer reports as a write error.
[[nodiscard]] bool CloseOutput(FileHandle& file);
