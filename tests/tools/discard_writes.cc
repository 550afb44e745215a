// A disk that keeps only the files a test looks at: preloaded into the
// program, it lets writev() to a file whose base name sorts before
// $QUORVEL_DISCARD_WRITES_BELOW (by strcmp) report every byte as written
// and write none, so that a run over gigabytes of frames puts only the
// frames the test reads on the disk. Other writes go through unchanged.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
bool Discards(int fd) {
  const char* below = ::getenv("QUORVEL_DISCARD_WRITES_BELOW");
  if (!below || !*below) return false;
  char link[64], target[4096];
  ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* slash = ::strrchr(target, '/');
  return ::strcmp(slash ? slash + 1 : target, below) < 0;
}
}  // namespace

extern "C" ssize_t writev(int fd, const struct iovec* pieces, int count) {
  using WritevFn = ssize_t (*)(int, const struct iovec*, int);
  static const WritevFn real_writev = reinterpret_cast<WritevFn>(::dlsym(RTLD_NEXT, "writev"));
  if (!Discards(fd)) return real_writev(fd, pieces, count);
  ssize_t total = 0;
  for (int i = 0; i < count; ++i) total += static_cast<ssize_t>(pieces[i].iov_len);
  return total;
}
