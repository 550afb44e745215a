#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/folder_lock.h"

namespace {
int FlockRetrying(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r;
}
}  // namespace

FolderLock::Outcome FolderLock::Take(const std::string& folder, bool exclusive) {
  Release();
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Outcome::kNotLocked;
  if (FlockRetrying(fd, exclusive ? LOCK_EX : LOCK_SH) == 0) {
    fd_ = fd;
    return Outcome::kLocked;
  }
  Outcome outcome = Outcome::kNotLocked;
  if (errno == EWOULDBLOCK) {
    // A shared lock that is granted where the exclusive one was not means
    // that only readers hold the folder. It goes with the descriptor.
    outcome = exclusive && FlockRetrying(fd, LOCK_SH) == 0 ? Outcome::kHeldByReader
                                                           : Outcome::kHeldByWriter;
  }
  ::close(fd);
  return outcome;
}

void FolderLock::Release() {
  if (fd_ < 0) return;
  const int saved = errno;
  ::close(fd_);  // closing the only descriptor releases the lock
  fd_ = -1;
  errno = saved;
}
