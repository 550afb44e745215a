// What a pack checks before it replaces a TIL file, and what it keeps of
// it: the TIL file and the palette must be those the frames came from (when
// the origin record says), the frame count and size must stay unless a
// change is asked for, and the bytes after the last frame go over into the
// new file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/disk.h"
#include "til/origin_record.h"
#include "til/til_format.h"

class TMzBackupWriter;

// The TIL file a pack would replace, as far as its header and size go.
struct ReplacedShape {
  bool exists = false;  // the target names a file
  bool valid = false;   // which holds a TIL header and every frame it promises
  TilHeader header;
  uint64_t size = 0;
  uint64_t TailSize() const { return valid ? size - TilDataSize(header) : 0; }
};

// Reads the target's header and size; an unreadable file is no TIL file.
ReplacedShape ReadReplacedShape(Disk& disk, const std::string& target);

// Refuses, before anything is written, a pack over `target` that the
// record (`record_name` its file, for the box) says is not what the frames
// came from: a TIL file that changed since (only where the target
// exists), or another palette. A damaged record refuses a pack over an
// existing target. No record: nothing is checked.
void CheckOrigin(Disk& disk, const FolderRecord& found, const std::string& record_name,
                 const std::string& target, bool target_exists,
                 const std::vector<TRGBQuad>& palette);

// Refuses a pack that would change the existing target's frame count or
// frame size, naming both shapes, unless `reshape`.
void CheckShape(const ReplacedShape& shape, const std::string& target, uint32_t frames, int width,
                int height, bool reshape);

// Appends the bytes after the last frame of the replaced file to the new
// one, a piece at a time; returns their digest (of nothing where there are
// none).
Sha256Digest CopyTail(Disk& disk, const std::string& target, const ReplacedShape& shape,
                      TMzBackupWriter& writer);
