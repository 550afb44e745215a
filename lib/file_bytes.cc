// Reading files in pieces.
//
// Linux: the share mode has nothing to enforce it (advisory locks bind only
// programs that ask for them), so another process may write a file while it
// is read; the sequential-scan flag becomes posix_fadvise(SEQUENTIAL).
#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/os_error.h"

TMzFileReader::TMzFileReader(Disk& disk, const std::string& file_name) : disk_(disk) {
  int64_t size = 0;
  handle_ = disk_.OpenToRead(file_name, kFileAttributeNormal | kFileFlagSequentialScan, &size);
  if (handle_ == kInvalidHandle) RaiseLastOSErrorAt();
  size_ = static_cast<uint64_t>(size);
}

// Nothing read is lost when the close of a reader fails: there is nothing to
// report.
TMzFileReader::~TMzFileReader() { static_cast<void>(disk_.Close(handle_)); }

void TMzFileReader::ReadAt(void* buffer, size_t count, uint64_t offset) const {
  if (count == 0) return;
  RaiseUnlessWholeRead(disk_.ReadAt(handle_, buffer, count, offset), count);
}

void RaiseUnlessWholeRead(int64_t got, size_t count) {
  if (got == static_cast<int64_t>(count)) return;
  // A short read is no OS failure: the system set no code for it.
  if (got >= 0) SetLastOSError(0);
  RaiseLastOSErrorAt();
}
