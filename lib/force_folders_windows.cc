// ForceFolders on Windows, where the system resolves "." and ".." by the
// name alone: the parent of a folder is the folder part of its absolute
// form; the walk goes up until a folder exists (or a name is its own parent:
// a drive, the root), then makes the missing ones from the outermost
// inwards. It is a loop, not a recursion, and a name longer than the
// system's limit is refused before anything is made.
#include <windows.h>

#include <vector>

#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/paths.h"

namespace {
std::string ParentOf(const std::string& folder) {
  return FileFolder(WithoutTrailingDelimiter(ExpandFileName(folder)));
}
}  // namespace

bool ForceFolders(Disk& disk, const std::string& folder, std::string* failed) {
  const auto exists = [&](const std::string& name) {
    return disk.Status(name) == OsNameKind::kFolder;
  };
  if (folder.empty() || exists(folder)) return true;
  if (folder.size() >= MAX_PATH || ExpandFileName(folder).size() >= MAX_PATH) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    if (failed) *failed = folder;
    return false;
  }
  // The missing folders, deepest first: the name as given, then absolute
  // parents ending in their delimiter. A name that is its own parent is
  // not made.
  std::vector<std::string> missing;
  std::string current = folder;
  for (;;) {
    const std::string parent = ParentOf(current);
    if (parent == current) break;
    missing.push_back(current);
    if (parent.empty() || exists(parent)) break;
    current = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!disk.MakeFolder(*it)) {
      if (failed) *failed = *it;
      return false;
    }
  }
  return true;
}
