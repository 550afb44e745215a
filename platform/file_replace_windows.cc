#include <windows.h>

#include "platform/file_replace.h"

bool OsFlushFile(NativeHandle handle) { return ::FlushFileBuffers(handle) != 0; }

bool OsRenameFile(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool OsDeleteFile(const std::string& name) { return ::DeleteFileA(name.c_str()) != 0; }

OsNameKind OsKindOfName(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return OsNameKind::kNone;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? OsNameKind::kFolder : OsNameKind::kFile;
}
