#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/file_replace.h"
#include "platform/paths.h"

namespace {
// The kernel's limit of links followed in one lookup (MAXSYMLINKS).
constexpr int kMaxLinksFollowed = 40;

// The extended attributes of the file `from` (user notes, ACLs, security
// labels) given to the open file, each as far as the user may set it and the
// file system takes it: what cannot be set, the file goes without.
void CopyExtendedAttributes(const std::string& from, int handle) {
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;
    names.resize(static_cast<size_t>(size));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return;  // the list grew meanwhile: asked again
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::char_traits<char>::length(name) + 1;
    const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (got < 0) continue;
    (void)::fsetxattr(handle, name, value.data(), static_cast<size_t>(got), 0);
  }
}
}  // namespace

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

std::string OsFinalName(const std::string& name) {
  std::string current = name;
  for (int i = 0; i < kMaxLinksFollowed; ++i) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return current;
    target.resize(static_cast<size_t>(n));
    current = !target.empty() && target[0] == '/' ? target : FolderPartOf(current) + target;
  }
  // A loop of links: the name given, whose opening then reports the loop.
  return name;
}

OsLinkRefusal OsLinksOfName(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return OsLinkRefusal::kNone;
  if (S_ISLNK(st.st_mode)) return OsLinkRefusal::kSymbolicLink;
  return S_ISREG(st.st_mode) && st.st_nlink > 1 ? OsLinkRefusal::kHardLink : OsLinkRefusal::kNone;
}

bool OsFileIsReadOnly(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222)) return false;
  errno = EACCES;
  return true;
}

bool OsFileHasName(NativeHandle handle) {
  struct stat st;
  return ::fstat(handle, &st) != 0 || st.st_nlink > 0;
}

bool OsLinkOpenFile(NativeHandle handle, const std::string& name) {
  // Through /proc, which any user may do (OsCreateFile makes no unnamed file
  // without it); AT_EMPTY_PATH, should /proc be gone since, needs a privilege.
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  return ::linkat(handle, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool OsLinkFile(const std::string& existing, const std::string& link) {
  return ::link(existing.c_str(), link.c_str()) == 0;
}

void OsCopyAttributes(const std::string& from, NativeHandle handle) {
  const int saved = errno;
  struct stat st;
  if (::stat(from.c_str(), &st) == 0) {
    // The owner first: changing it clears the set-user-ID and set-group-ID
    // bits, which the mode then sets again. A user who may not give the file
    // away may still give it a group of theirs. What may not be set, the
    // file keeps of its own.
    if (::fchown(handle, st.st_uid, st.st_gid) != 0 &&
        ::fchown(handle, static_cast<uid_t>(-1), st.st_gid) != 0) {
    }
    if (::fchmod(handle, st.st_mode & 07777) != 0) {
    }
    // After the mode: an access ACL sets the group bits to its mask.
    CopyExtendedAttributes(from, handle);
  }
  errno = saved;
}

bool OsFlushFolder(const std::string& folder) {
  int fd;
  do {
    fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool flushed = OsFlushFile(fd);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return flushed;
}

bool OsDeleteUnheldFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Removed while its lock is held: no writer can take the file up meanwhile.
  const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(name.c_str()) == 0;
  ::close(fd);
  return removed;
}

OsHoldResult OsHoldFile(const std::string& name, FileHandle& held) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OsHoldResult::kNoLocks;
  FileHandle file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return OsHoldResult::kNoLocks;
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return errno == EWOULDBLOCK ? OsHoldResult::kHeldByAnother : OsHoldResult::kNoLocks;
  held = std::move(file);
  return OsHoldResult::kHeld;
}

NativeHandle OsKeepHold(NativeHandle handle) { return ::fcntl(handle, F_DUPFD_CLOEXEC, 0); }

bool OsNameIsOpenFile(const std::string& name, NativeHandle handle) {
  struct stat by_name, open;
  return ::stat(name.c_str(), &by_name) == 0 && ::fstat(handle, &open) == 0 &&
         by_name.st_dev == open.st_dev && by_name.st_ino == open.st_ino;
}

bool OsSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string OsRealFolderName(const std::string& folder) {
  char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (!real) return folder;
  std::string name(real);
  ::free(real);
  return name;
}

bool OsFileIsInUse(const std::string&, uint32_t) { return false; }
