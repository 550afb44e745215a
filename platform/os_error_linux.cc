#include <errno.h>

#include <cstring>

#include "platform/os_error.h"

uint32_t LastOSError() { return static_cast<uint32_t>(errno); }
void SetLastOSError(uint32_t code) { errno = static_cast<int>(code); }

std::string SysErrorMessage(uint32_t code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  std::string s(text ? text : "");
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    if (c <= ' ' || c == '.') s.pop_back(); else break;
  }
  return s;
}
