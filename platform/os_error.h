// The thread's last operating-system error and the system's text for an
// error code. os_error_linux.cc uses errno, os_error_windows.cc GetLastError.
#pragma once

#include <cstdint>
#include <string>

// The thread's last operating-system error: errno on Linux, GetLastError on
// Windows.
uint32_t LastOSError();
void SetLastOSError(uint32_t code);

// True for the OS error codes of a disk (or a quota) that is full: a write
// that fails with one is the short write it stands for, "Stream write
// error", whether or not some bytes went out before.
bool IsDiskFullError(uint32_t code);

// Error codes the program (and a disk in memory) gives by name, each with
// its system's value.
extern const uint32_t kOsNoSuchFile;    // ENOENT, ERROR_FILE_NOT_FOUND
extern const uint32_t kOsNoSuchFolder;  // ENOENT, ERROR_PATH_NOT_FOUND
extern const uint32_t kOsFileExists;    // EEXIST, ERROR_FILE_EXISTS
extern const uint32_t kOsAccessDenied;  // EACCES, ERROR_ACCESS_DENIED
extern const uint32_t kOsIsFolder;      // EISDIR, ERROR_ACCESS_DENIED
extern const uint32_t kOsTooManyLinks;  // EMLINK, ERROR_TOO_MANY_LINKS
extern const uint32_t kOsBadHandle;     // EBADF, ERROR_INVALID_HANDLE
extern const uint32_t kOsDeviceError;   // EIO, ERROR_WRITE_FAULT
extern const uint32_t kOsDiskFull;      // ENOSPC, ERROR_DISK_FULL

// The system's description of an error code, with every trailing blank,
// control character and full stop removed.
std::string SysErrorMessage(uint32_t code);

// `text` without its trailing blanks, control characters and full stops:
// the systems end their descriptions with a full stop or a line break,
// which the boxes that quote them add themselves.
std::string WithoutTrailingBlanksAndStops(std::string text);
