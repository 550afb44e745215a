#include <windows.h>

#include "platform/os_error.h"

uint32_t LastOSError() { return ::GetLastError(); }
void SetLastOSError(uint32_t code) { ::SetLastError(code); }

std::string SysErrorMessage(uint32_t code) {
  char buffer[256];
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string s(buffer, n);
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    if (c <= ' ' || c == '.') s.pop_back(); else break;
  }
  return s;
}
