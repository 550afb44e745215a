// ForceFolders on Linux: the folders along a path are made as the kernel
// resolves the path, one component at a time from the start, as mkdir -p
// does: each step makes or finds the path up to the end of the next
// component, through the disk's calls, so "out/.", "a/sub/..", "nox/../y"
// and "link/../new" end where every other program puts them: ".." leaves
// the folder that a link leads to, not the link's own folder.
#include <errno.h>
#include <limits.h>

#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/os_error.h"

bool ForceFolders(Disk& disk, const std::string& folder, std::string* failed) {
  if (folder.empty()) return true;
  const auto fail = [&](size_t tried_length) {
    if (failed) *failed = folder.substr(0, tried_length);
    return false;
  };
  // Every call on the name would refuse it; nothing is made.
  if (folder.size() >= PATH_MAX) {
    SetLastOSError(ENAMETOOLONG);
    return fail(folder.size());
  }
  if (disk.Status(folder) == OsNameKind::kFolder) return true;

  size_t begin = 0;
  while (begin < folder.size()) {
    if (folder[begin] == '/') {
      ++begin;
      continue;
    }
    size_t end = folder.find('/', begin);
    if (end == std::string::npos) end = folder.size();
    begin = end;
    const std::string reached = folder.substr(0, end);
    if (disk.Status(reached) == OsNameKind::kFolder) continue;
    // Missing, or not a folder: making it either makes it or says why not
    // (EEXIST for a file of that name, EACCES, EROFS, ENOSPC, ...).
    if (disk.MakeFolder(reached)) continue;
    if (LastOSError() != EEXIST) return fail(end);
    // Made by someone else meanwhile; a file of that name (or a link that
    // leads nowhere) stays the EEXIST it is.
    if (disk.Status(reached) != OsNameKind::kFolder) {
      SetLastOSError(EEXIST);
      return fail(end);
    }
  }
  return true;
}
