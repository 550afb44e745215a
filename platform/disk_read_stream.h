// A file open on a disk, read as a stream: the bitmap loader reads a frame
// file or the palette image where the disk opened it, never by its name
// again.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/streams.h"

class Disk;

// Reads the file open in `handle` on `disk`, of `size` bytes, through
// Disk::ReadAt from its own position, so that the handle's position is never
// moved. A read that fails delivers nothing, as a file stream's does; nothing
// is written. The handle stays the caller's.
class DiskReadStream : public TStream {
 public:
  DiskReadStream(Disk& disk, NativeHandle handle, int64_t size)
      : disk_(disk), handle_(handle), size_(size) {}
  int64_t GetSize() override { return size_; }
  void SetSize(int64_t) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, int origin) override;

 private:
  Disk& disk_;
  NativeHandle handle_;
  int64_t size_;
  int64_t position_ = 0;
};
