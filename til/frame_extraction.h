// The conversion run of unpack and preview: walks the TIL files that match
// a mask and writes their frames as BMP files through one bitmap that
// carries the colours of the palette image.
#pragma once

#include <string>

#include "platform/disk.h"
#include "til/palette.h"
#include "til/preview.h"
#include "til/run_context.h"
#include "til/unpack.h"

// Converts every file (not folder) that matches the mask. An empty
// out_folder unpacks each file's frames into "<file>.cadres/"; otherwise the
// first frame of each file goes to out_folder, which ends in a delimiter and
// is created first. The frames of a file (in preview, the files) are shared
// among WorkerCount() workers. The error that leaves as an exception is the
// one a single worker would meet first, CurrentFile naming its TIL file.
// The frame files are written on `disk`.
void ProcessTilFiles(Disk& disk, const std::string& mask, const std::string& out_folder);
