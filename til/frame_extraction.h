// The conversion engine: walks the TIL files that match a mask and writes
// their frames as BMP files through one bitmap that carries the colours of
// the palette image.
#pragma once

#include <string>

#include "platform/byte_array.h"

class TBitmap;

// The palette image's file name, looked up in the executable's folder.
extern const char* const kPaletteFileName;

// The full name of the TIL file being converted; set per file, never
// cleared. The error box shows it.
extern std::string CurrentFile;

// The palette image, loaded on the first TIL file of a run and kept (never
// freed) as the drawing surface of every frame; null until then.
extern TBitmap* PaletteBitmap;

// Converts every file (not folder) that matches the mask. An empty
// out_folder unpacks each file's frames into "<file>.cadres/"; otherwise the
// first frame of each file goes to out_folder, which ends in a delimiter and
// is created first. The frames of a file (in preview, the files) are shared
// among WorkerCount() workers. The error that leaves as an exception is the
// one a single worker would meet first, CurrentFile naming its TIL file.
void ProcessTilFiles(const std::string& mask, const std::string& out_folder);

// Writes every frame of one loaded TIL file into out_dir (ending in a
// delimiter) as 0000.bmp, 0001.bmp, ..., shared among `workers` workers.
void ExtractAllFrames(const TByteDynArray& data, const std::string& out_dir, int workers = 1);

// Writes the first frame of one loaded TIL file to out_name.
void ExtractPreviewFrame(const TByteDynArray& data, const std::string& out_name);
