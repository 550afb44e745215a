// Unpack: every frame of a TIL file into "<file>.cadres/" as 0000.bmp,
// 0001.bmp, ... Workers share the frames of a TIL file by taking the next
// block of frames in order. What a run reports is what one worker would
// report: the failure of the lowest frame number; every frame before it has
// been written, later ones may have been too.
#pragma once

#include <string>
#include <vector>

#include "platform/byte_array.h"
#include "platform/disk.h"

class TilSource;
class TMzFindFile;
class TRunContext;
struct WorkerBuffers;

// Unpacks every file (not folder) the search finds, naming each in the run
// as it starts. `buffers` holds one entry per worker and is kept across
// files.
void UnpackFiles(TRunContext& run, TMzFindFile& search, int workers,
                 std::vector<WorkerBuffers>& buffers);

// Writes every frame of one loaded TIL file into out_dir (ending in a
// delimiter) as 0000.bmp, 0001.bmp, ..., shared among `workers` workers,
// on `disk`.
void ExtractAllFrames(Disk& disk, const TByteDynArray& data, const std::string& out_dir,
                      int workers = 1);
