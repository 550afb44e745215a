// ForceFolders on Linux: the folders along a path are made as the kernel
// resolves the path, one component at a time from the start, as mkdir -p
// does. Each step opens the folder reached so far and makes or enters the
// next component relative to it (openat, mkdirat), so the walk is linear in
// the path's length, and "out/.", "a/sub/..", "nox/../y" and "link/../new"
// end where every other program puts them: ".." leaves the folder that a
// link leads to, not the link's own folder.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/MzSysUtils.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace {
int OpenFolderAt(int at, const std::string& name) {
  return ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}
}  // namespace

bool ForceFolders(const std::string& folder, std::string* failed) {
  if (folder.empty()) return true;
  const auto fail = [&](size_t tried_length) {
    if (failed) *failed = folder.substr(0, tried_length);
    return false;
  };
  // Every call on the name would refuse it; nothing is made.
  if (folder.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return fail(folder.size());
  }
  if (DirectoryExists(folder)) return true;

  const bool absolute = folder[0] == '/';
  // The folder the walk has reached, closed when it moves on or ends; the
  // current folder until the walk opens one.
  FileHandle reached(absolute ? OpenFolderAt(AT_FDCWD, "/") : kInvalidHandle);
  if (absolute && !reached.Valid()) return fail(1);
  const auto at = [&] { return reached.Valid() ? reached.Get() : AT_FDCWD; };
  size_t begin = 0;
  while (begin < folder.size()) {
    if (folder[begin] == '/') {
      ++begin;
      continue;
    }
    size_t end = folder.find('/', begin);
    if (end == std::string::npos) end = folder.size();
    const std::string component = folder.substr(begin, end - begin);
    const bool last = folder.find_first_not_of('/', end) == std::string::npos;
    int next = OpenFolderAt(at(), component);
    if (next < 0) {
      // Missing, or not a folder: making it either makes it or says why not
      // (EEXIST for a file of that name, EACCES, EROFS, ENOSPC, ...).
      if (errno != ENOENT && errno != ENOTDIR) return fail(end);
      if (::mkdirat(at(), component.c_str(), 0777) == 0) {
        if (last) return true;
      } else if (errno != EEXIST) {
        return fail(end);
      }
      // Made, or made by someone else meanwhile; a file of that name stays
      // the EEXIST it is.
      const int made = errno;
      next = OpenFolderAt(at(), component);
      if (next < 0) {
        if (made == EEXIST) errno = EEXIST;
        return fail(end);
      }
    }
    reached = FileHandle(next);
    begin = end;
  }
  return true;
}
