#include "lib/output_target.h"

#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/paths.h"

void CheckOutputTarget(Disk& disk, const std::string& name, TargetLinks links) {
  // A link is refused as such, whatever it leads to.
  const OsLinkRefusal link =
      links == TargetLinks::kRefused ? disk.LinksOf(name) : OsLinkRefusal::kNone;
  if (link == OsLinkRefusal::kSymbolicLink) RaiseLinkRefusal(name, link);
  switch (disk.KindOfTarget(name)) {
    case TargetKind::kNone:
    case TargetKind::kFile:
      break;
    // A folder could not be renamed back on a failure, nor removed after
    // success.
    case TargetKind::kFolder:
      throw Exception("\"" + ExpandFileName(name) + "\" is a folder");
    case TargetKind::kIrregular:
      throw Exception("\"" + ExpandFileName(name) + "\" is not a regular file");
    // A file its owner made read-only keeps its protection.
    case TargetKind::kReadOnlyFile:
      RaiseCreateError(name, kOsAccessDenied);
  }
  if (link == OsLinkRefusal::kHardLink) RaiseLinkRefusal(name, link);
}
