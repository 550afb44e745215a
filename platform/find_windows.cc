// Directory search on Windows: FindFirstFileW and FindNextFileW. The wide
// calls show each name as it is on the disk; the ANSI ones would hand back
// a name the code page cannot carry with "?" or look-alike letters, which
// names another file or none.
#include <windows.h>

#include <cwchar>

#include "platform/code_page_windows.h"
#include "platform/find.h"
#include "platform/system_name_windows.h"

const OsFindHandle kInvalidFindHandle = INVALID_HANDLE_VALUE;
const uint32_t kOsSearchEnded = ERROR_NO_MORE_FILES;
const uint32_t kOsBadMask = ERROR_INVALID_NAME;

char32_t OsUpperCase(char32_t c) {
  // A character of two UTF-16 units has no case the system maps.
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  wchar_t unit = static_cast<wchar_t>(c);
  ::CharUpperBuffW(&unit, 1);
  return unit;
}

namespace {
void Fill(const WIN32_FIND_DATAW& found, OsFindData& data) {
  data.attributes = found.dwFileAttributes;
  // The name ends at its zero or at the end of the field, whichever is first.
  const std::wstring name(found.cFileName, wcsnlen(found.cFileName, MAX_PATH));
  const unsigned code_page = ::GetACP();
  if (const std::optional<std::string> exact = ExactlyInCodePage(name, code_page)) {
    data.name = *exact;
    data.altered_name.clear();
  } else {
    data.altered_name = WideToUtf8(name);
    // A stand-in that names no file: "?" is no character of a file name.
    data.name = "?" + data.altered_name;
  }
}
}  // namespace

OsFindHandle OsFindFirst(const std::string& mask, OsFindData& data) {
  const std::wstring wide_mask = CodePageToWide(mask, ::GetACP());
  if (wide_mask.empty() && !mask.empty()) {
    ::SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  WIN32_FIND_DATAW found;
  HANDLE handle = ::FindFirstFileW(SystemWideName(wide_mask).c_str(), &found);
  if (handle != INVALID_HANDLE_VALUE) Fill(found, data);
  return handle;
}

bool OsFindNext(OsFindHandle handle, OsFindData& data) {
  WIN32_FIND_DATAW found;
  if (!::FindNextFileW(handle, &found)) return false;
  Fill(found, data);
  return true;
}

void OsFindClose(OsFindHandle handle) {
  const DWORD saved = ::GetLastError();  // keep an error being reported
  ::FindClose(handle);
  ::SetLastError(saved);
}

// File not found, path not found, no more files.
bool IsQuietFindError(uint32_t code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_NO_MORE_FILES;
}
