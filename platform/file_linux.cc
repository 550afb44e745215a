#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/paths.h"

// Sizes and positions are 64-bit everywhere; a 32-bit build without large
// file support would cut them at 2 GiB and fail on large inode numbers.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64");

const NativeHandle kInvalidHandle = -1;

// The kernel's default readahead window (VM_READAHEAD_PAGES).
constexpr off_t kDefaultReadahead = 128 * 1024;

namespace {
// Closes a descriptor that is being given up, keeping the error that the
// caller reports.
void Abandon(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// open(), retried when a signal interrupts it.
int OpenRetrying(const std::string& name, int oflags) {
  int fd;
  do {
    fd = ::open(name.c_str(), oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Holds a temporary file under its writer's lock. Only a lock held by
// another refuses; a file system that takes no locks leaves the file
// unlocked, and a later run then leaves it alone.
bool LockTemporary(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0 || errno != EWOULDBLOCK;
}

// Makes sure a file opened for writing is a regular file of one name before
// anything in it changes, and truncates it only then: a file with other hard
// links is another name's file too, and is refused with EMLINK. A file that
// is already empty (the usual case: just created) is left as it is: a
// truncation costs the file system a journal entry even when nothing is cut.
bool SecureWriter(int fd, bool truncate) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EOPNOTSUPP;
    return false;
  }
  if (st.st_nlink > 1) {
    errno = EMLINK;
    return false;
  }
  return !truncate || st.st_size == 0 || ::ftruncate(fd, 0) == 0;
}

// What a read-only open does after open(). Win32 refuses to open a folder as
// a file; so do we, with EISDIR (open() already refuses a folder for
// writing). Anything but a regular file gets O_NONBLOCK cleared, which kept
// open() from waiting on it. *size is the file's size, -1 if the system
// could not say; *regular, when asked, whether it is a regular file.
bool PrepareReader(int fd, uint32_t flags, int64_t* size, bool* regular = nullptr,
                   nlink_t* links = nullptr) {
  struct stat st;
  bool within_readahead = false;
  *size = -1;
  if (links) *links = 0;
  const bool known = ::fstat(fd, &st) == 0;
  const int stat_error = errno;
  if (known) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    within_readahead = S_ISREG(st.st_mode) && st.st_size <= kDefaultReadahead;
    *size = st.st_size;
    if (links) *links = st.st_nlink;
  }
  if (regular) *regular = known && S_ISREG(st.st_mode);
  // The advice only widens readahead: a file within the default window
  // gains nothing from it, and a folder of small files would pay one more
  // system call each.
  if ((flags & kFileFlagSequentialScan) && !within_readahead)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  errno = stat_error;
  return true;
}

// Why a file could not be opened for writing: a named pipe without a reader
// gives ENXIO, which is said as what it is, a file that is not regular.
void ExplainWriteOpenFailure(const std::string& name) {
  struct stat st;
  if (errno == ENXIO && ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) errno = EOPNOTSUPP;
}
}  // namespace

NativeHandle OsCreateFile(const std::string& name, OsCreation how) {
  // No open waits: a named pipe without a reader would block open() for
  // good. Regular files ignore the flag; a writer refuses anything else.
  const int oflags = O_CLOEXEC | O_NONBLOCK | (how == OsCreation::kFrameFile ? O_RDWR : O_WRONLY);
  int fd;
  if (how == OsCreation::kTemporary) {
    // An unnamed file vanishes with its writer, whatever ends it. It is
    // named later through /proc (see OsLinkOpenFile): without /proc, a file
    // system without O_TMPFILE, or any other failure of it, the file is
    // named from the start, and its own error is the one reported. Either
    // way its writer holds it under a lock, which tells a later run that
    // the file is not a dead run's leftover.
    const std::string folder = FolderPartOf(name);
    fd = ::access("/proc/self/fd", X_OK) == 0
             ? OpenRetrying(folder, (oflags & ~O_NONBLOCK) | O_TMPFILE)
             : -1;
    if (fd < 0) fd = OpenRetrying(name, oflags | O_CREAT | O_EXCL);
    if (fd < 0) {
      ExplainWriteOpenFailure(name);
      return kInvalidHandle;
    }
    if (LockTemporary(fd)) return fd;
    Abandon(fd);
    return kInvalidHandle;
  }
  // Most files written are new: one made here is a regular file and empty,
  // and needs nothing more.
  fd = OpenRetrying(name, oflags | O_CREAT | O_EXCL);
  if (fd >= 0) return fd;
  if (how == OsCreation::kNew || errno != EEXIST) {
    ExplainWriteOpenFailure(name);
    return kInvalidHandle;
  }
  // A frame file already there is opened as it is, never through a symbolic
  // link (ELOOP), and cut to 0 bytes only once it is known to be a regular
  // file of no other name.
  fd = OpenRetrying(name, oflags | O_CREAT | O_NOFOLLOW);
  if (fd < 0) {
    ExplainWriteOpenFailure(name);
    return kInvalidHandle;
  }
  if (!SecureWriter(fd, true)) {
    Abandon(fd);
    return kInvalidHandle;
  }
  return fd;
}

NativeHandle OsOpenForReading(const std::string& name, uint32_t share, uint32_t flags,
                              int64_t* size, bool* regular) {
  (void)share;  // nothing enforces it on Linux
  const bool own_name = (flags & kFileFlagOpenReparsePoint) != 0;
  const int fd =
      OpenRetrying(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (own_name ? O_NOFOLLOW : 0));
  if (fd < 0) return kInvalidHandle;
  // A size the system could not give fails the open with fstat's error,
  // where the size is asked for.
  int64_t known = 0;
  bool is_regular = false;
  nlink_t links = 0;
  if (!PrepareReader(fd, flags, &known, &is_regular, &links) || (size && known < 0)) {
    Abandon(fd);
    return kInvalidHandle;
  }
  if (regular) *regular = is_regular;
  if (own_name && is_regular && links > 1) {
    Abandon(fd);
    errno = EMLINK;
    return kInvalidHandle;
  }
  if (size) *size = known;
  return fd;
}

OsLinkRefusal OsLinkRefusalOf(uint32_t code) {
  return code == ELOOP    ? OsLinkRefusal::kSymbolicLink
         : code == EMLINK ? OsLinkRefusal::kHardLink
                          : OsLinkRefusal::kNone;
}

bool OsCloseFile(NativeHandle handle) {
  const int saved = errno;  // a successful close must not disturb an error being reported
  // Linux releases the descriptor even when close fails; it is never retried.
  if (::close(handle) == 0) {
    errno = saved;
    return true;
  }
  return false;
}

void OsCloseFileQuietly(NativeHandle handle) { Abandon(handle); }

int64_t OsFileSize(NativeHandle handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -1;
  return st.st_size;
}

namespace {
// Reads count bytes in calls of read_some(at, chunk, done), retrying
// interrupted and short reads; the count delivered, short only at the end,
// or -1 with errno set.
template <typename ReadSome>
int64_t ReadFully(void* buffer, size_t count, ReadSome read_some) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    size_t chunk = count - done;
    if (chunk > 0x7ffff000u) chunk = 0x7ffff000u;  // the kernel's per-call cap
    const ssize_t n = read_some(out + done, chunk, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}
}  // namespace

int64_t OsRead(NativeHandle handle, void* buffer, size_t count) {
  return ReadFully(buffer, count,
                   [handle](char* at, size_t chunk, size_t) { return ::read(handle, at, chunk); });
}

int64_t OsReadAt(NativeHandle handle, void* buffer, size_t count, uint64_t offset) {
  return ReadFully(buffer, count, [handle, offset](char* at, size_t chunk, size_t done) {
    return ::pread(handle, at, chunk, static_cast<off_t>(offset + done));
  });
}

int64_t OsWriteGather(NativeHandle handle, const OsWritePiece* pieces, size_t count) {
  std::vector<iovec> iov;
  iov.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (pieces[i].size) iov.push_back({const_cast<void*>(pieces[i].data), pieces[i].size});
  int64_t total = 0;
  size_t first = 0;
  while (first < iov.size()) {
    const int n = static_cast<int>(std::min<size_t>(iov.size() - first, IOV_MAX));
    ssize_t w = ::writev(handle, &iov[first], n);
    if (w < 0) {
      if (errno == EINTR) continue;
      // A full disk after some bytes went out is a short write, not a failure.
      return total > 0 && IsDiskFullError(static_cast<uint32_t>(errno)) ? total : -1;
    }
    if (w == 0) break;
    total += w;
    // Drop the pieces written in full and trim a partly written one, then
    // go on: writev may stop early on large requests.
    size_t left = static_cast<size_t>(w);
    while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
    if (first < iov.size() && left) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
  return total;
}

int64_t OsSeek(NativeHandle handle, int64_t offset, int origin) {
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(handle, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

bool OsSetEndOfFile(NativeHandle handle, int64_t size) {
  return ::ftruncate(handle, static_cast<off_t>(size)) == 0;
}
