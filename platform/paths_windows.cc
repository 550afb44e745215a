#include <windows.h>

#include <optional>
#include <vector>

#include "platform/exceptions.h"
#include "platform/code_page_windows.h"
#include "platform/paths.h"
#include "platform/system_name_windows.h"
#include "platform/system_name_windows.h"

const char* const kSplitDelimiters = "\\/:";
const char* const kTrailingDelimiters = "\\/";
const char kPathDelimiter = '\\';

bool SystemChangesName(const std::string& name) {
  if (name.rfind("\\\\?\\", 0) == 0) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(kSplitDelimiters, start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    // A mask's last part is no name: "*." is the old mask of names without
    // an extension, and the names it matches are checked one by one.
    const bool mask = part.find_first_of("*?") != std::string::npos;
    if (!mask && !part.empty() && part != "." && part != ".." &&
        (part.back() == '.' || part.back() == ' '))
      return true;
    start = end + 1;
  }
  return false;
}

void RefuseNameTheSystemChanges(const std::string& name) {
  if (SystemChangesName(name))
    throw Exception("The name \"" + name +
                    "\" ends in a dot or a space, which Windows drops: it is refused, so that no "
                    "other file is taken for it");
}

std::string FolderPartOf(const std::string& name) {
  const size_t delimiter = name.find_last_of(kSplitDelimiters);
  return delimiter == std::string::npos ? ".\\" : name.substr(0, delimiter + 1);
}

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
  // The wide call, which takes names of any length; the ANSI one stops at
  // MAX_PATH. A result the code page cannot carry is left to the ANSI call.
  const std::wstring full = FullWideName(CodePageToWide(name, ::GetACP()));
  if (!full.empty()) {
    if (const std::optional<std::string> text = ExactlyInCodePage(full, ::GetACP())) return *text;
  }
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    char* file_part = nullptr;
    DWORD n = ::GetFullPathNameA(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                                 &file_part);
    if (n == 0) return name;
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

bool DirectoryExists(const std::string& name) {
  DWORD attributes = ::GetFileAttributesW(SystemName(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDir(const std::string& name) {
  return ::CreateDirectoryW(SystemName(name).c_str(), nullptr) != 0;
}
