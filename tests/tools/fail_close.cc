// A stand-in for a file system that reports a write error only when a file
// is closed (a quota, NFS, delayed allocation): preloaded into the program,
// it lets close() of every file whose path ends in $QUORVEL_FAIL_CLOSE
// release the file as usual and then report EIO.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" int close(int fd) {
  using CloseFn = int (*)(int);
  static const CloseFn real_close = reinterpret_cast<CloseFn>(::dlsym(RTLD_NEXT, "close"));
  const char* suffix = ::getenv("QUORVEL_FAIL_CLOSE");
  bool fail = false;
  if (suffix && *suffix) {
    char link[64], target[4096];
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    const size_t length = ::strlen(suffix);
    fail = n >= static_cast<ssize_t>(length) &&
           ::memcmp(target + n - static_cast<ssize_t>(length), suffix, length) == 0;
  }
  const int result = real_close(fd);
  if (fail && result == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}
