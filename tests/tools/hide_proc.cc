// A stand-in for a system without /proc (a container, a chroot): preloaded
// into the program, it makes readlink() of any name under /proc fail with
// ENOENT; with $QUORVEL_HIDE_EXECFN set, getauxval(AT_EXECFN) gives 0 too,
// as where the kernel keeps no name the program was started by.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace {
template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
ssize_t readlink(const char* name, char* buffer, size_t size) {
  if (::strncmp(name, "/proc/", 6) == 0) {
    errno = ENOENT;
    return -1;
  }
  static const auto real = Real<ssize_t (*)(const char*, char*, size_t)>("readlink");
  return real(name, buffer, size);
}

unsigned long getauxval(unsigned long type) {
  const char* hide = ::getenv("QUORVEL_HIDE_EXECFN");
  if (type == AT_EXECFN && hide && *hide) return 0;
  static const auto real = Real<unsigned long (*)(unsigned long)>("getauxval");
  return real(type);
}
}
