#include <windows.h>

#include <vector>

#include "platform/paths.h"

const char* const kSplitDelimiters = "\\/:";
const char* const kTrailingDelimiters = "\\/";
const char kPathDelimiter = '\\';

std::string ExpandFileName(const std::string& name) {
  if (name.empty()) {
    // GetFullPathNameA refuses an empty name; the current folder is meant.
    // A folder longer than the buffer gives the size it needs instead.
    std::vector<char> cwd(MAX_PATH + 1);
    for (;;) {
      const DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(cwd.size()), cwd.data());
      if (n == 0) return name;
      if (n < cwd.size()) return std::string(cwd.data(), n);
      cwd.resize(n + 1);
    }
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
