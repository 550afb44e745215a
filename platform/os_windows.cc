/*
 * Asks Windows, through its ANSI calls, for error texts, absolute names, folders, the program's
 * own path and lead bytes. The calls that fill a buffer report a short one in different ways, so
 * each loop grows its buffer by its own rule. Message boxes go to g_sink while one is set,
 * otherwise to the system.
 */
#include <windows.h>

#include <vector>

#include "platform/byte_type.h"
#include "platform/os.h"

const char* const kSplitDelimiters = "\\/:";
const char* const kTrailingDelimiters = "\\/";
const char kPathDelimiter = '\\';

uint32_t LastOSError() { return ::GetLastError(); }
void SetLastOSError(uint32_t code) { ::SetLastError(code); }

const uint32_t kOsErrorFileTooLarge = ERROR_FILE_TOO_LARGE;

std::string SysErrorMessage(uint32_t code) {
  char buffer[256];
  // No arguments are passed, so inserts such as %1 must stay in the text as they are.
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
    // On success n leaves out the final null; for a short buffer it is the size needed, null
    // included. With 261 bytes, a 300-character path gives 301, the buffer grows to 302, and the
    // next call returns 300.
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

bool DirectoryExists(const std::string& name) {
  DWORD attributes = ::GetFileAttributesA(name.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing name would pass
  // for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDir(const std::string& name) { return ::CreateDirectoryA(name.c_str(), nullptr) != 0; }

std::string ExecutableFileName() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    // A short buffer gets a cut name and n equal to its size, which does not tell the size needed;
    // hence the doubling, 261 to 522.
    buffer.resize(buffer.size() * 2);
  }
}

TMbcsByteType ByteType(const std::string& s, int index) {
  return ByteTypeWith(s, index, [](unsigned char c) { return ::IsDBCSLeadByte(c) != 0; });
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
