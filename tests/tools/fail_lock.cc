// A stand-in for a file system that takes no locks (some network and FUSE
// mounts): preloaded into the program, it makes every flock() fail with the
// error named in $QUORVEL_FAIL_LOCK ("ENOLCK" or "EOPNOTSUPP").
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>

extern "C" int flock(int /*fd*/, int /*operation*/) {
  const char* name = ::getenv("QUORVEL_FAIL_LOCK");
  errno = name && ::strcmp(name, "EOPNOTSUPP") == 0 ? EOPNOTSUPP : ENOLCK;
  return -1;
}
