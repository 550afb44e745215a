#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/self_copy.h"
#include "platform/temporary_file_linux.h"
#include "lib/MzSysUtils.h"
#include "platform/file.h"

const char* const kSelfCopyName = "quorvel";

namespace {
// The running program's own file, readable even after it was renamed or
// deleted.
constexpr const char* kSelfImage = "/proc/self/exe";
constexpr size_t kChunk = 1 << 16;

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      RaiseLastOSErrorAt();
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}
}  // namespace

// The copy is written under a temporary name beside its target and renamed
// over it, so a failed copy never leaves a half-written "quorvel" behind and
// a running "quorvel" of the same name is replaced, not rewritten.
void CopySelfToCurrentFolder() {
  FileHandle source(::open(kSelfImage, O_RDONLY | O_CLOEXEC));
  if (!source.Valid()) RaiseLastOSErrorAt();
  struct stat st;
  if (::fstat(source.Get(), &st) != 0) RaiseLastOSErrorAt();

  std::string pattern = std::string(".") + kSelfCopyName + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileHandle target(::mkstemp(name.data()));
  if (!target.Valid()) RaiseLastOSErrorAt();
  TemporaryFile temporary(name.data());

  std::vector<char> buffer(kChunk);
  for (;;) {
    ssize_t n = ::read(source.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseLastOSErrorAt();
    if (n == 0) break;
    WriteAll(target.Get(), buffer.data(), static_cast<size_t>(n));
  }
  // The permission bits of the program, execute bits included.
  if (::fchmod(target.Get(), st.st_mode & 07777) != 0) RaiseLastOSErrorAt();
  if (::close(target.Release()) != 0) RaiseLastOSErrorAt();
  if (::rename(temporary.Name().c_str(), kSelfCopyName) != 0) RaiseLastOSErrorAt();
  temporary.Keep();
}
