/*
 * Carries errno across the uint32_t interface, gives the named codes their errno values and turns
 * a code into text, which passes through WithoutTrailingBlanksAndStops on its way out.
 */
#include <errno.h>

#include <cstring>
#include <utility>

#include "platform/os_error.h"

uint32_t LastOSError() { return static_cast<uint32_t>(errno); }
void SetLastOSError(uint32_t code) { errno = static_cast<int>(code); }

const uint32_t kOsNoSuchFile = ENOENT;
const uint32_t kOsNoSuchFolder = ENOENT;
const uint32_t kOsFileExists = EEXIST;
const uint32_t kOsAccessDenied = EACCES;
const uint32_t kOsIsFolder = EISDIR;
const uint32_t kOsTooManyLinks = EMLINK;
const uint32_t kOsBadHandle = EBADF;
const uint32_t kOsDeviceError = EIO;
const uint32_t kOsDiskFull = ENOSPC;

// EDQUOT is a used-up quota, which stops a write while the disk itself still has room.
bool IsDiskFullError(uint32_t code) { return code == ENOSPC || code == EDQUOT; }

std::string SysErrorMessage(uint32_t code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  // Copied here because the text may lie in the local buffer.
  std::string s(text ? text : "");
  return WithoutTrailingBlanksAndStops(std::move(s));
}
