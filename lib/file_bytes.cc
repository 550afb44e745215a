// Opening files with their folder chain forced, and loading whole files.
//
// Linux: the share mode has nothing to enforce it (advisory locks bind only
// programs that ask for them), so another process may write a file while it
// is loaded; the sequential-scan flag becomes posix_fadvise(SEQUENTIAL).
#include "lib/MzSysUtils.h"
#include "platform/os_error.h"

namespace {
// CREATE_NEW, CREATE_ALWAYS and OPEN_ALWAYS may create the file.
bool MayCreate(uint32_t disposition) {
  return disposition == kCreateNew || disposition == kCreateAlways ||
         disposition == kOpenAlways;
}

// Sizes are 32-bit quantities here; a file of 2 GiB or more is refused.
constexpr int64_t kMaxLoadSize = 0x7fffffff;
}  // namespace

NativeHandle CreateFileForcingFolders(const std::string& file_name, uint32_t access,
                                      uint32_t share, void* security,
                                      uint32_t disposition, uint32_t flags,
                                      NativeHandle template_file) {
  // A failed folder creation leaves its reason in the last OS error.
  if (MayCreate(disposition) && !ForceFolders(FileFolder(file_name)))
    return kInvalidHandle;
  return OsCreateFile(file_name, access, share, disposition, flags, security, template_file);
}

TByteDynArray LoadFileBytes(const std::string& file_name) {
  FileHandle file(CreateFileForcingFolders(file_name, kGenericRead, kFileShareRead,
                                           nullptr, kOpenExisting,
                                           kFileAttributeNormal | kFileFlagSequentialScan,
                                           kInvalidHandle));
  if (!file.Valid()) RaiseLastOSErrorAt();
  const int64_t size = OsFileSize(file.Get());
  if (size < 0) RaiseLastOSErrorAt();
  // Refused before anything is allocated.
  if (size > kMaxLoadSize) {
    SetLastOSError(kOsErrorFileTooLarge);
    RaiseLastOSErrorAt();
  }
  TByteDynArray bytes(static_cast<size_t>(size));
  if (size == 0) return bytes;
  const int64_t got = OsRead(file.Get(), bytes.data(), bytes.size());
  if (got != size) {
    // A short read is no OS failure: the system set no code for it.
    if (got >= 0) SetLastOSError(0);
    RaiseLastOSErrorAt();
  }
  return bytes;
}
