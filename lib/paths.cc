// The path tools of MzSysUtils under the running platform's delimiter rules,
// and the creation of folder chains.
#include "lib/MzSysUtils.h"
#include "lib/path_rules.h"
#include "platform/paths.h"

std::string FileFolder(const std::string& path) {
  return FileFolderBy(PlatformPathRules(), path);
}

std::string FileNameOnly(const std::string& path) {
  return FileNameOnlyBy(PlatformPathRules(), path);
}

bool IsPathDelimiterAt(const std::string& path, int index) {
  return IsPathDelimiterAtBy(PlatformPathRules(), path, index);
}

std::string WithTrailingDelimiter(const std::string& path) {
  return WithTrailingDelimiterBy(PlatformPathRules(), path);
}

std::string WithoutTrailingDelimiter(const std::string& path) {
  return WithoutTrailingDelimiterBy(PlatformPathRules(), path);
}

// Creates the outermost missing folder first. Only this first level uses the
// name as given; the parents are absolute names ending in a delimiter. The
// walk stops at a name that is its own parent (a drive or the root), whose
// creation then decides the result.
bool ForceFolders(const std::string& folder) {
  if (folder.empty() || DirectoryExists(folder)) return true;
  const std::string parent = FileFolder(WithoutTrailingDelimiter(ExpandFileName(folder)));
  if (parent == folder) return true;
  if (!ForceFolders(parent)) return false;
  return CreateDir(folder);
}
