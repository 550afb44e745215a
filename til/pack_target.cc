#include "til/pack_target.h"

#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/paths.h"
#include "til/frame_names.h"

namespace {
// Where the folder of a file's name really is (see Disk::RealFolderName).
std::string RealFolderOf(Disk& disk, const std::string& name) {
  const std::string folder = FileFolder(name);
  return disk.RealFolderName(folder.empty() ? "." : folder);
}

// True when `name` is `folder` or lies below it (both absolute, without a
// trailing delimiter), compared without regard to case on Windows, whose
// names ignore it.
bool IsAtOrBelow(const std::string& name, const std::string& folder) {
  const std::string dir = WithTrailingDelimiter(folder);
  const std::string file = WithTrailingDelimiter(name);
  if (file.size() < dir.size()) return false;
  const std::string start = file.substr(0, dir.size());
  return kPathDelimiter == '\\' ? EndsWithNoCase(start, dir) : start == dir;
}

}  // namespace

bool IsInsideFolder(Disk& disk, const std::string& name, const std::string& folder) {
  const std::string dir = WithoutTrailingDelimiter(ExpandFileName(folder));
  if (IsAtOrBelow(FileFolder(ExpandFileName(name)), dir)) return true;
  // Resolved by the system, not by the names: "link/.." is where the link
  // leads, then up.
  return IsAtOrBelow(RealFolderOf(disk, disk.FinalName(name)), disk.RealFolderName(folder));
}

bool IsAnotherFile(Disk& disk, const std::string& target, const std::string& own) {
  if (disk.Status(target) != OsNameKind::kFile) return false;
  if (disk.SameFile(target, own)) return false;
  // Neither is a file yet (a dangling link): the names they lead to decide.
  const std::string a = disk.FinalName(target), b = disk.FinalName(own);
  const std::string real_a = WithTrailingDelimiter(RealFolderOf(disk, a)) + FileNameOnly(a);
  const std::string real_b = WithTrailingDelimiter(RealFolderOf(disk, b)) + FileNameOnly(b);
  const bool same = kPathDelimiter == '\\'
                        ? real_a.size() == real_b.size() && EndsWithNoCase(real_a, real_b)
                        : real_a == real_b;
  return !same;
}
