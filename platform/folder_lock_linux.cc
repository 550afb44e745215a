#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/folder_lock.h"

namespace {
// How often a writer looks again at a folder whose holders change while it
// looks.
constexpr int kRounds = 3;

int FlockRetrying(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r;
}
}  // namespace

FolderLock::Outcome OsLockFolder(const std::string& folder, bool exclusive, NativeHandle* held) {
  using Outcome = FolderLock::Outcome;
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Outcome::kNotLocked;
  Outcome outcome = Outcome::kHeldByReader;
  // A writer that is refused asks for a shared lock to learn who holds the
  // folder: refused again, a writer holds it. Granted, either readers hold
  // it or the holder has just left, and the exclusive lock is asked for once
  // more; a writer that came in meanwhile is seen on the next round.
  for (int round = 0; round < kRounds; ++round) {
    if (FlockRetrying(fd, exclusive ? LOCK_EX : LOCK_SH) == 0) {
      *held = fd;
      return Outcome::kLocked;
    }
    if (errno != EWOULDBLOCK) {
      outcome = Outcome::kNotLocked;
      break;
    }
    if (!exclusive || FlockRetrying(fd, LOCK_SH) != 0) {
      outcome = Outcome::kHeldByWriter;
      break;
    }
    if (FlockRetrying(fd, LOCK_EX) == 0) {
      *held = fd;
      return Outcome::kLocked;
    }
    FlockRetrying(fd, LOCK_UN);
  }
  ::close(fd);
  return outcome;
}
