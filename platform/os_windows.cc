#include <windows.h>

#include <vector>

#include "platform/os.h"

const char* const kSplitDelimiters = "\\/:";
const char* const kTrailingDelimiters = "\\/";
const char kPathDelimiter = '\\';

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

std::string ExpandFileName(const std::string& name) {
  if (name.empty()) {
    // GetFullPathNameA refuses an empty name; the current folder is meant.
    std::vector<char> cwd(MAX_PATH + 1);
    DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(cwd.size()), cwd.data());
    return std::string(cwd.data(), n);
  }
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    char* file_part = nullptr;
    DWORD n = ::GetFullPathNameA(name.c_str(), static_cast<DWORD>(buffer.size()),
                                 buffer.data(), &file_part);
    if (n == 0) return name;
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

bool DirectoryExists(const std::string& name) {
  DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDir(const std::string& name) { return ::CreateDirectoryA(name.c_str(), nullptr) != 0; }

std::string ExecutableFileName() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

TMbcsByteType ByteType(const std::string& s, int index) {
  if (index < 1 || index > static_cast<int>(s.size())) return TMbcsByteType::mbSingleByte;
  // Walk from the start: only a scan from a character boundary can tell a
  // trail byte from a lead byte.
  int i = 1;
  while (i <= index) {
    const BYTE c = static_cast<BYTE>(s[i - 1]);
    if (::IsDBCSLeadByte(c) && i < static_cast<int>(s.size())) {
      if (i == index) return TMbcsByteType::mbLeadByte;
      if (i + 1 == index) return TMbcsByteType::mbTrailByte;
      i += 2;
    } else {
      if (i == index) return TMbcsByteType::mbSingleByte;
      ++i;
    }
  }
  return TMbcsByteType::mbSingleByte;
}

namespace {
MessageBoxSink g_sink = nullptr;
}

void SetMessageBoxSink(MessageBoxSink sink) { g_sink = sink; }

int PlatformMessageBox(void* owner, const std::string& text,
                       const std::string& caption, uint32_t flags) {
  if (g_sink) return g_sink(owner, text, caption, flags);
  return ::MessageBoxA(static_cast<HWND>(owner), text.empty() ? nullptr : text.c_str(),
                       caption.empty() ? nullptr : caption.c_str(), flags);
}
