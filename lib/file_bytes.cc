// Reading files in pieces.
//
// Linux: the share mode has nothing to enforce it (advisory locks bind only
// programs that ask for them), so another process may write a file while it
// is read; the sequential-scan flag becomes posix_fadvise(SEQUENTIAL).
#include "lib/MzSysUtils.h"
#include "platform/os_error.h"

TMzFileReader::TMzFileReader(const std::string& file_name) {
  int64_t size = 0;
  file_ = FileHandle(OsOpenForReading(file_name, kFileShareRead,
                                      kFileAttributeNormal | kFileFlagSequentialScan, &size));
  if (!file_.Valid()) RaiseLastOSErrorAt();
  size_ = static_cast<uint64_t>(size);
}

void TMzFileReader::ReadAt(void* buffer, size_t count, uint64_t offset) const {
  if (count == 0) return;
  RaiseUnlessWholeRead(OsReadAt(file_.Get(), buffer, count, offset), count);
}

void RaiseUnlessWholeRead(int64_t got, size_t count) {
  if (got == static_cast<int64_t>(count)) return;
  // A short read is no OS failure: the system set no code for it.
  if (got >= 0) SetLastOSError(0);
  RaiseLastOSErrorAt();
}
