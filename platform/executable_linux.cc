#include <errno.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/executable.h"

namespace {
// The real file of a name (every link followed), when it is an executable
// regular file; empty otherwise.
std::string RealExecutable(const std::string& name) {
  struct stat st;
  if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(name.c_str(), X_OK) != 0)
    return {};
  char* real = ::realpath(name.c_str(), nullptr);
  if (!real) return {};
  std::string file(real);
  ::free(real);
  return file;
}

// The file a command name stands for as the shell finds it: a name with a
// slash as it is, any other in the folders of PATH in turn (an empty entry
// is the current folder).
std::string FindCommand(const std::string& command) {
  if (command.empty()) return {};
  if (command.find('/') != std::string::npos) return RealExecutable(command);
  const char* path = ::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0;;) {
    const size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end - start);
    std::string file = RealExecutable((folder.empty() ? "." : folder) + "/" + command);
    if (!file.empty()) return file;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}
}  // namespace

std::string ExecutableFileName() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) break;
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
  // Without /proc (a container, a chroot): the name the program was started
  // by, which the kernel keeps (the name given to execve, relative to the
  // folder it was started in, which is still the current one), else the
  // program's first argument looked up as the shell looks up a command.
  if (const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN))) {
    std::string file = RealExecutable(started);
    if (!file.empty()) return file;
  }
  return FindCommand(program_invocation_name ? program_invocation_name : "");
}
