#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/system_name_windows.h"

const NativeHandle kInvalidHandle = INVALID_HANDLE_VALUE;

namespace {
// The codes a link is refused with (winerror.h of older SDKs lacks the
// first).
constexpr DWORD kStoppedOnSymlink = 681;  // ERROR_STOPPED_ON_SYMLINK
constexpr DWORD kTooManyLinks = 1142;     // ERROR_TOO_MANY_LINKS

// True when the open file is a name of its own: no reparse point (a
// symbolic link, a mount point) and no other hard link; false with the
// refusal's code set otherwise.
bool HasOwnName(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return true;  // nothing to tell: a device
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    ::SetLastError(kStoppedOnSymlink);
    return false;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nNumberOfLinks > 1) {
    ::SetLastError(kTooManyLinks);
    return false;
  }
  return true;
}
}  // namespace

OsLinkRefusal OsLinkRefusalOf(uint32_t code) {
  return code == kStoppedOnSymlink ? OsLinkRefusal::kSymbolicLink
         : code == kTooManyLinks   ? OsLinkRefusal::kHardLink
                                   : OsLinkRefusal::kNone;
}

NativeHandle OsCreateFile(const std::string& name, OsCreation how) {
  if (how != OsCreation::kFrameFile)
    return ::CreateFileW(SystemName(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Most frame files are new. One already there is opened as the name
  // itself, not what a reparse point names, and cut to 0 bytes only once it
  // is known to be a file of one name.
  HANDLE handle = ::CreateFileW(SystemName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
  handle =
      ::CreateFileW(SystemName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  if (!HasOwnName(handle) || !OsSetEndOfFile(handle, 0)) {
    OsCloseFileQuietly(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

bool OsCloseFile(NativeHandle handle) {
  const DWORD saved = ::GetLastError();  // a successful close keeps an error being reported
  if (!::CloseHandle(handle)) return false;
  ::SetLastError(saved);
  return true;
}

void OsCloseFileQuietly(NativeHandle handle) {
  const DWORD saved = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(saved);
}

int64_t OsFileSize(NativeHandle handle) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

int64_t OsRead(NativeHandle handle, void* buffer, size_t count) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 0x40000000u));
    DWORD got = 0;
    if (!::ReadFile(handle, out + done, chunk, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

int64_t OsReadAt(NativeHandle handle, void* buffer, size_t count, uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 0x40000000u));
    // A synchronous handle reads at the offset the OVERLAPPED structure names.
    OVERLAPPED at{};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle, out + done, chunk, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

namespace {
// Writes one run of bytes with as many WriteFile calls as it takes. Adds what
// went out to `total`; false when the write stopped short or failed, and
// `total` is then the result to give (-1 for a failure before any byte).
bool WriteAll(NativeHandle handle, const char* data, size_t left, int64_t& total) {
  while (left) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 0x40000000u));
    DWORD put = 0;
    if (!::WriteFile(handle, data, chunk, &put, nullptr)) {
      const DWORD code = ::GetLastError();
      const bool full = IsDiskFullError(code);
      if (!(total > 0 && full)) total = -1;
      return false;
    }
    if (put == 0) return false;
    total += put;
    data += put;
    left -= put;
  }
  return true;
}

// Pieces below this size are copied together and go out in one WriteFile.
constexpr size_t kGatherBytes = 64 * 1024;
}  // namespace

int64_t OsWriteGather(NativeHandle handle, const OsWritePiece* pieces, size_t count) {
  // Win32 has no gathered write for ordinary (buffered) files: small pieces
  // (the rows of a small frame) are gathered here, so that a file costs one
  // WriteFile rather than one per row; large pieces go out as they are.
  static thread_local char gathered[kGatherBytes];
  size_t held = 0;
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t size = pieces[i].size;
    if (held && held + size > kGatherBytes) {
      if (!WriteAll(handle, gathered, held, total)) return total;
      held = 0;
    }
    if (size < kGatherBytes) {
      std::memcpy(gathered + held, pieces[i].data, size);
      held += size;
    } else if (!WriteAll(handle, static_cast<const char*>(pieces[i].data), size, total)) {
      return total;
    }
  }
  if (held && !WriteAll(handle, gathered, held, total)) return total;
  return total;
}

int64_t OsSeek(NativeHandle handle, int64_t offset, int origin) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  const DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  if (!::SetFilePointerEx(handle, distance, &result, method)) return -1;
  return result.QuadPart;
}

bool OsSetEndOfFile(NativeHandle handle, int64_t size) {
  if (OsSeek(handle, size, 0) < 0) return false;
  return ::SetEndOfFile(handle) != 0;
}

NativeHandle OsOpenForReading(const std::string& name, uint32_t share, uint32_t flags,
                              int64_t* size, bool* regular) {
  const NativeHandle handle = ::CreateFileW(SystemName(name).c_str(), GENERIC_READ, share, nullptr,
                                            OPEN_EXISTING, flags, nullptr);
  if (handle == kInvalidHandle) return kInvalidHandle;
  if ((flags & kFileFlagOpenReparsePoint) && !HasOwnName(handle)) {
    OsCloseFileQuietly(handle);
    return kInvalidHandle;
  }
  if (regular) *regular = ::GetFileType(handle) == FILE_TYPE_DISK;
  if (!size) return handle;
  *size = OsFileSize(handle);
  if (*size >= 0) return handle;
  OsCloseFileQuietly(handle);
  return kInvalidHandle;
}
