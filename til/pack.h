// Pack mode: the numbered frame files of a ".cadres" folder, as unpack
// writes them or an image editor re-saves them, back into one TIL file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "til/frame_order.h"
#include "til/pack_folder_names.h"

// Packs the frame files of `folder` into the TIL file `target`: every frame
// read by the bitmap loader, its colours turned back into the indices of
// the palette image beside the program, the whole file written under a
// temporary name and then put in place, an existing target kept as
// "<target>.bak". A target inside the folder is refused. The folder is
// locked for reading while the frames are read: a run writing it refuses the
// pack, and other packs share it. Only regular files are frames.
// The frames after the first are read by the run's workers, a window of
// frames at a time, and written in frame order; an error is the one of the
// lowest frame, as one worker would meet it. CurrentFile names the folder,
// then the frame file whose error is reported, then the target while it is
// written. Any error leaves the target and its backup as they were. The
// frames are read and the target written on `disk`.
//
// Where the folder holds the record of its origin (til/origin_record.h), a
// pack over an existing target is refused unless that file is still the one
// the frames came from, and any pack unless the palette is; a damaged
// record refuses a pack over an existing target. A pack over an existing
// TIL file keeps its frame count and size unless `reshape`, and keeps the
// bytes after its last frame. After a pack into the folder's own TIL file
// the record says that file is what the frames came from.
void PackFrames(Disk& disk, const std::string& folder, const std::string& target,
                bool reshape = false);
