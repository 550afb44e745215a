#include <windows.h>

#include <utility>

#include "platform/os_error.h"

uint32_t LastOSError() { return ::GetLastError(); }
void SetLastOSError(uint32_t code) { ::SetLastError(code); }

const uint32_t kOsNoSuchFile = ERROR_FILE_NOT_FOUND;
const uint32_t kOsNoSuchFolder = ERROR_PATH_NOT_FOUND;
const uint32_t kOsFileExists = ERROR_FILE_EXISTS;
const uint32_t kOsAccessDenied = ERROR_ACCESS_DENIED;
const uint32_t kOsIsFolder = ERROR_ACCESS_DENIED;
const uint32_t kOsTooManyLinks = ERROR_TOO_MANY_LINKS;
const uint32_t kOsBadHandle = ERROR_INVALID_HANDLE;
const uint32_t kOsDeviceError = ERROR_WRITE_FAULT;
const uint32_t kOsDiskFull = ERROR_DISK_FULL;

bool IsDiskFullError(uint32_t code) {
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

// A description is at most this long; a longer one is cut, not lost.
constexpr size_t kMaxErrorMessage = 256;

std::string SysErrorMessage(uint32_t code) {
  // The system sizes the buffer: a fixed one too small for the text would
  // make the call fail and the description come out empty.
  char* text = nullptr;
  const DWORD n =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s;
  if (n != 0 && text) s.assign(text, n < kMaxErrorMessage ? n : kMaxErrorMessage);
  if (text) ::LocalFree(text);
  return WithoutTrailingBlanksAndStops(std::move(s));
}
