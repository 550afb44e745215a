#include "til/pack_folder_names.h"

#include "lib/MzSysUtils.h"
#include "platform/paths.h"
#include "til/frame_names.h"

const char* const kPackFolderSuffix = kFrameFolderSuffix;

std::string BareFolderName(const std::string& folder) {
  std::string name = folder;
  // Positions are 1-based, as IsPathDelimiterAt takes them; the first
  // character stays, so that "/" is still the root.
  // A trailing delimiter goes, and so does a trailing "." after one.
  const auto ends_in_delimiter_or_dot = [&name] {
    const int last = static_cast<int>(name.size());
    return last > 1 && (IsPathDelimiterAt(name, last) ||
                        (name.back() == '.' && IsPathDelimiterAt(name, last - 1)));
  };
  while (ends_in_delimiter_or_dot()) name.pop_back();
  return name;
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
