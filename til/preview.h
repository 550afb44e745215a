// Preview: the first frame of every TIL file into one folder, as
// "<file name>.bmp". Workers share the files, taking the next one in search
// order; what a run reports is the failure of the first file in that order,
// with the run naming that file.
#pragma once

#include <string>
#include <vector>

#include "platform/byte_array.h"
#include "platform/disk.h"

class TMzFindFile;
class TRunContext;
struct WorkerBuffers;

// Writes the first frame of every file (not folder) the search finds into
// out_folder (ending in a delimiter), `buffers` holding one entry per
// worker.
void PreviewFiles(TRunContext& run, TMzFindFile& search, const std::string& out_folder, int workers,
                  std::vector<WorkerBuffers>& buffers);

// Writes the first frame of one loaded TIL file to out_name on `disk`.
void ExtractPreviewFrame(Disk& disk, const TByteDynArray& data, const std::string& out_name);
