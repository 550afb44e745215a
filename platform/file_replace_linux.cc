#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_replace.h"

bool OsFlushFile(NativeHandle handle) {
  int r;
  do {
    r = ::fsync(handle);
  } while (r != 0 && errno == EINTR);
  // A file system without fsync (a pipe, some FUSE mounts) has nothing to flush.
  return r == 0 || errno == EINVAL || errno == EROFS;
}

bool OsRenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool OsDeleteFile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

OsNameKind OsKindOfName(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    // A dangling symbolic link is still a name that is taken.
    return ::lstat(name.c_str(), &st) == 0 ? OsNameKind::kFile : OsNameKind::kNone;
  }
  return S_ISDIR(st.st_mode) ? OsNameKind::kFolder : OsNameKind::kFile;
}
