#include <windows.h>

#include "platform/os_error.h"

uint32_t LastOSError() { return ::GetLastError(); }
void SetLastOSError(uint32_t code) { ::SetLastError(code); }

// A description is at most this long; a longer one is cut, not lost.
constexpr size_t kMaxErrorMessage = 256;

std::string SysErrorMessage(uint32_t code) {
  // The system sizes the buffer: a fixed one too small for the text would
  // make the call fail and the description come out empty.
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s;
  if (n != 0 && text) s.assign(text, n < kMaxErrorMessage ? n : kMaxErrorMessage);
  if (text) ::LocalFree(text);
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    if (c <= ' ' || c == '.') s.pop_back(); else break;
  }
  return s;
}
