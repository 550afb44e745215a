// Where a pack may write its TIL file: never into the folder of its frames,
// and never over a file that is not the folder's own TIL file.
#pragma once

#include <string>

class Disk;

// True when the file `name` would be written in `folder` (ending in a
// delimiter) or below it: by the names as given, or where they really are,
// a link in the name's own place (to a frame file, say) and links and ".."
// on the way followed. Where names lead is asked of `disk`.
bool IsInsideFolder(Disk& disk, const std::string& name, const std::string& folder);

// True when the target names an existing file (a link too) that is not the
// folder's own TIL file `own`, however either is spelled or linked. A folder
// is left to the writer, which refuses it as such. The target is looked at
// on `disk`.
bool IsAnotherFile(Disk& disk, const std::string& target, const std::string& own);
