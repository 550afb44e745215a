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

std::string OsFinalName(const std::string& name) { return name; }

bool OsFileIsReadOnly(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !(attributes & FILE_ATTRIBUTE_READONLY))
    return false;
  ::SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

bool OsFileHasName(NativeHandle) { return true; }

bool OsLinkOpenFile(NativeHandle, const std::string&) {
  ::SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

bool OsLinkFile(const std::string& existing, const std::string& link) {
  return ::CreateHardLinkA(link.c_str(), existing.c_str(), nullptr) != 0;
}

void OsCopyAttributes(const std::string& from, NativeHandle handle) {
  const DWORD saved = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesA(from.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    // Times of 0 are left as they are; attributes of 0 would be, too, so a
    // file without any of these is made normal.
    FILE_BASIC_INFO info{};
    info.FileAttributes = (attributes & kKept) ? (attributes & kKept) : FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info);
  }
  ::SetLastError(saved);
}

bool OsFlushFolder(const std::string&) { return true; }

bool OsDeleteUnheldFile(const std::string& name) {
  // A writer opens its file without delete sharing: deleting it fails.
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  return ::DeleteFileA(name.c_str()) != 0;
}
