// The path tools of MzSysUtils under the running platform's delimiter rules.
// Folder chains are made in force_folders_linux.cc and force_folders_windows.cc.
#include "lib/MzSysUtils.h"
#include "lib/path_rules.h"
#include "platform/exceptions.h"
#include "platform/os_error.h"
#include "platform/paths.h"

std::string FileFolder(const std::string& path) { return FileFolderBy(PlatformPathRules(), path); }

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

void ForceFoldersOrRaise(Disk& disk, const std::string& folder) {
  std::string failed;
  if (!ForceFolders(disk, folder, &failed)) RaiseCreateError(failed, LastOSError());
}
