// A stand-in for a power failure or a kill at a chosen moment of a file
// replace: preloaded into the program, it counts the calls that change
// names on the disk or flush to it (fsync, link, linkat, rename, renameat,
// renameat2, unlink) and kills the process with SIGKILL just before call
// number $QUORVEL_KILL_BEFORE_STEP (from 1). With $QUORVEL_STOP_BEFORE_STEP
// it stops the process there instead (SIGSTOP), holding all it holds until a
// test lets it go on with SIGCONT. With $QUORVEL_STEP_LOG, each call is first
// appended to that file as one line: the call's name and the names it is
// given ("fsync folder" or "fsync file" for a flush); a stop adds the line
// "stopped <process id>". With $QUORVEL_STEP_WRITES set, every open that
// may create a file and every gathered write (writev, one a frame file) is
// a step too, logged as "open <name>" and "writev". With
// $QUORVEL_NO_HARD_LINKS set, link() fails with EPERM, as on a file system
// without hard links (FAT); with $QUORVEL_NO_TMPFILE set, open() of an
// unnamed file (O_TMPFILE) fails with EOPNOTSUPP, as on a file system
// without them. Neither is a step.
// This library defines open() and open64() both, as the program may call
// either; with 64-bit offsets the headers would make the first a second
// definition of the other.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<long> g_steps{0};

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

void Log(const char* call, const char* first, const char* second) {
  if (const char* log = ::getenv("QUORVEL_STEP_LOG"); log && *log) {
    if (FILE* f = ::fopen(log, "ae")) {
      ::fprintf(f, "%s %s%s%s\n", call, first, second ? " " : "", second ? second : "");
      ::fclose(f);
    }
  }
}

bool IsStep(const char* variable, long step) {
  const char* chosen = ::getenv(variable);
  return chosen && ::atol(chosen) == step;
}

// Logs the step, then kills or stops the process if it is the chosen one.
void Step(const char* call, const char* first, const char* second) {
  const long step = ++g_steps;
  Log(call, first, second);
  if (IsStep("QUORVEL_KILL_BEFORE_STEP", step)) ::raise(SIGKILL);
  if (IsStep("QUORVEL_STOP_BEFORE_STEP", step)) {
    char pid[24];
    ::snprintf(pid, sizeof pid, "%ld", static_cast<long>(::getpid()));
    Log("stopped", pid, nullptr);
    ::raise(SIGSTOP);
  }
}

const char* Base(const char* path) {
  const char* slash = ::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// open() and open64() (the name a 64-bit offset build calls), with an
// unnamed file refused where asked.
int OpenUnlessUnnamed(const char* real_name, const char* name, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    if (const char* none = ::getenv("QUORVEL_NO_TMPFILE"); none && *none) {
      errno = EOPNOTSUPP;
      return -1;
    }
  }
  if (flags & O_CREAT) {
    if (const char* writes = ::getenv("QUORVEL_STEP_WRITES"); writes && *writes)
      Step("open", Base(name), nullptr);
  }
  return Real<int (*)(const char*, int, ...)>(real_name)(name, flags, mode);
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(arguments, int))
             : 0;
}
}  // namespace

// open() and open64() alike: one definition, two names.
#define QUORVEL_OPEN(call)                              \
  int call(const char* name, int flags, ...) {          \
    va_list arguments;                                  \
    va_start(arguments, flags);                         \
    const mode_t mode = ModeOf(flags, arguments);       \
    va_end(arguments);                                  \
    return OpenUnlessUnnamed(#call, name, flags, mode); \
  }

extern "C" {
QUORVEL_OPEN(open)
QUORVEL_OPEN(open64)

int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  struct stat st;
  Step("fsync", ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "folder" : "file", nullptr);
  return real(fd);
}

int link(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("link");
  Step("link", Base(from), Base(to));
  if (const char* none = ::getenv("QUORVEL_NO_HARD_LINKS"); none && *none) {
    errno = EPERM;
    return -1;
  }
  return real(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  Step("linkat", "(open file)", Base(to));
  return real(from_dir, from, to_dir, to, flags);
}

int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  Step("rename", Base(from), Base(to));
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  Step("renameat", Base(from), Base(to));
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  Step("renameat2", Base(from), Base(to));
  return real(from_dir, from, to_dir, to, flags);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (const char* writes = ::getenv("QUORVEL_STEP_WRITES"); writes && *writes)
    Step("writev", "(open file)", nullptr);
  return real(fd, pieces, count);
}

int unlink(const char* name) {
  static const auto real = Real<int (*)(const char*)>("unlink");
  Step("unlink", Base(name), nullptr);
  return real(name);
}
}
