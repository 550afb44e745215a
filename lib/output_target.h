// The one rule for the name an output file takes: what a run may put its
// file in the place of, checked before anything is written. Every output
// asks it (a pack's TIL file, the GIF, the thumbnail).
#pragma once

#include <string>

class Disk;

// How an output takes a symbolic link, or a file with other hard links, in
// its target's place.
enum class TargetLinks {
  // A pack's TIL file: a link stands for the file it leads to, which is
  // replaced (the caller has followed it already), and a file with other
  // names is replaced under this one only.
  kFollowed,
  // Any other output (the GIF, the thumbnail): neither is written through
  // nor replaced, so that no file is changed under another name.
  kRefused,
};

// Refuses, raising, the target `name` on `disk` when an output may not take
// its place: a folder ("\"…\" is a folder"), anything but a regular file, a
// link to one too (a device, a named pipe, a socket: "\"…\" is not a regular
// file"), a read-only file (EFCreateError, "Cannot create file \"…\".
// Permission denied"), and with TargetLinks::kRefused a symbolic link or a
// file with other hard links (EFCreateError, "Cannot write \"…\": it is a
// symbolic link, and no file is written through a link"). A name that no
// file has passes.
void CheckOutputTarget(Disk& disk, const std::string& name, TargetLinks links);
