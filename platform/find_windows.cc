// Directory search on Windows: FindFirstFileA and FindNextFileA.
#include <windows.h>

#include <cstring>

#include "platform/find.h"

const OsFindHandle kInvalidFindHandle = INVALID_HANDLE_VALUE;

namespace {
void Fill(const WIN32_FIND_DATAA& found, OsFindData& data) {
  data.attributes = found.dwFileAttributes;
  // The name ends at its zero or at the end of the field, whichever is first.
  data.name.assign(found.cFileName, strnlen(found.cFileName, sizeof found.cFileName));
}
}  // namespace

OsFindHandle OsFindFirst(const std::string& mask, OsFindData& data) {
  WIN32_FIND_DATAA found;
  HANDLE handle = ::FindFirstFileA(mask.c_str(), &found);
  if (handle != INVALID_HANDLE_VALUE) Fill(found, data);
  return handle;
}

bool OsFindNext(OsFindHandle handle, OsFindData& data) {
  WIN32_FIND_DATAA found;
  if (!::FindNextFileA(handle, &found)) return false;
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
