// Pack mode: the numbered frame files of a ".cadres" folder, as unpack
// writes them or an image editor re-saves them, back into one TIL file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk.h"

// The suffix of a folder that unpack writes and pack reads.
extern const char* const kPackFolderSuffix;

// The largest number of frames a TIL file holds.
constexpr uint32_t kMaxTilFrames = 65535;

// The folder's name without trailing delimiters and trailing "." components:
// "a.cadres//" and "a.cadres/." are "a.cadres".
std::string BareFolderName(const std::string& folder);

// True when the name, without trailing delimiters and "." components, ends
// in ".cadres" in any case, with a name of its own before it.
bool IsPackFolderName(const std::string& folder);

// The TIL file a folder packs into when no other is named: the folder's
// name less ".cadres", beside it.
std::string PackTargetName(const std::string& folder);

// The frame number of a frame file's name: "0000.bmp" to "9999.bmp", and
// from "10000.bmp" on the number without leading zeros; the extension in any
// case. -1 for any other name.
int64_t FrameNumberOfName(const std::string& name);

// Picks the frame files out of the names in a folder and returns them in
// frame order. Raises Exception when there is none, when a frame is missing
// before a later one (naming it), when one frame has two files, and when
// there are more than kMaxTilFrames.
std::vector<std::string> OrderFrameFiles(const std::vector<std::string>& names);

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
void PackFrames(const std::string& folder, const std::string& target,
                Disk& disk = OutputDisk());
