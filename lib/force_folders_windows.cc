// ForceFolders on Windows, where the system resolves "." and ".." by the
// name alone: the parent of a folder is the folder part of its absolute
// form; the walk goes up until a folder exists or a root (a drive, a share)
// is reached, then makes the missing ones from the outermost inwards. It is a
// loop, not a recursion; names of any length are made, as the disk's calls
// take them.
#include <windows.h>

#include <vector>

#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/paths.h"

namespace {
// The folder a folder is in, by the absolute name alone; a root, which is
// its own parent, is a drive (C:\ ) or a share (\\server\share\ ).
// The parent is always shorter than the name, so every walk up ends.
std::string ParentOf(const std::string& absolute) {
  const std::string bare = WithoutTrailingDelimiter(absolute);
  if (bare.empty() || bare.back() == ':') return absolute;
  if (bare.size() > 2 && IsPathDelimiterAt(bare, 1) && IsPathDelimiterAt(bare, 2)) {
    const size_t server_end = bare.find_first_of("\\/", 2);
    if (server_end == std::string::npos ||
        bare.find_first_of("\\/", server_end + 1) == std::string::npos)
      return absolute;
  }
  const std::string parent = FileFolder(bare);
  return parent.size() < absolute.size() ? parent : absolute;
}

bool IsRoot(const std::string& absolute) { return ParentOf(absolute) == absolute; }
}  // namespace

bool ForceFolders(Disk& disk, const std::string& folder, std::string* failed) {
  const auto exists = [&](const std::string& name) {
    return disk.Status(name) == OsNameKind::kFolder;
  };
  if (folder.empty() || exists(folder)) return true;
  const std::string absolute = ExpandFileName(folder);
  // The missing folders, deepest first: the name as given, then absolute
  // parents ending in their delimiter, up to one that exists. A root that
  // is not there is not made: making the folder in it says why. The walk
  // goes by the names alone, as "C:" without its delimiter would name the
  // drive's current folder and lead back down.
  std::vector<std::string> missing{folder};
  std::string current = absolute;
  while (!IsRoot(current)) {
    const std::string parent = ParentOf(current);
    if (IsRoot(parent) || exists(parent)) break;
    missing.push_back(parent);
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
