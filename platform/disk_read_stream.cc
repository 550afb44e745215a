/*
 * Serves reads from the stream's own position, which Seek sets and Read advances by the bytes
 * delivered.
 */
#include "platform/disk_read_stream.h"

#include "platform/disk.h"
#include "platform/exceptions.h"

void DiskReadStream::SetSize(int64_t) { throw EWriteError(); }

int32_t DiskReadStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int64_t n =
      disk_.ReadAt(handle_, buffer, static_cast<size_t>(count), static_cast<uint64_t>(position_));
  if (n <= 0) return 0;
  position_ += n;
  return static_cast<int32_t>(n);
}

int64_t DiskReadStream::Seek(int64_t offset, int origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
  // With size 100, seeking -100 from the end gives 0 and -101 is refused.
  if (offset < -base) return -1;  // before the start: the position stays
  position_ = base + offset;
  return position_;
}
