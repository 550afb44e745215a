#include "til/pack_folder_names.h"

#include "lib/MzSysUtils.h"
#include "platform/paths.h"
#include "til/frame_names.h"

const char* const kPackFolderSuffix = kFrameFolderSuffix;

std::string BareFolderName(const std::string& folder) {
  std::string name = folder;
  // Positions are 1-based, as IsPathDelimiterAt takes them; the first
  // character stays, so that "/" is still the root.
  for (;;) {
    const int last = static_cast<int>(name.size());
    if (last > 1 && IsPathDelimiterAt(name, last)) {
      name.pop_back();
    } else if (last > 1 && name.back() == '.' && IsPathDelimiterAt(name, last - 1)) {
      name.pop_back();
    } else {
      return name;
    }
  }
}

bool IsPackFolderName(const std::string& folder) {
  const std::string name = FileNameOnly(BareFolderName(folder));
  const std::string suffix = kPackFolderSuffix;
  return name.size() > suffix.size() && EndsWithNoCase(name, suffix);
}

std::string PackTargetName(const std::string& folder) {
  const std::string name = BareFolderName(folder);
  return name.substr(0, name.size() - std::string(kPackFolderSuffix).size());
}
