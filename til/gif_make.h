// TIL to GIF: a TIL file as one looping animated GIF beside it,
// "<file>.gif", each pixel its own palette index, the palette image's 256
// colours as the global colour table.
#pragma once

#include <string>

#include "platform/disk.h"

// The suffix of the GIF made of a TIL file.
extern const char* const kGifSuffix;

// The delay of each frame when none is asked for, in hundredths of a second.
constexpr int kDefaultGifDelay = 10;
// The longest delay a GIF can hold, in hundredths of a second.
constexpr int kMaxGifDelay = 65535;

// Makes "<file>.gif" of every file (not folder) that matches the mask, in
// the order of the search, the names all taken before the first GIF is
// written. The first error stops the run, CurrentFile naming its TIL file.
void MakeGifFiles(Disk& disk, const std::string& mask, int delay);

// Makes "<til_name>.gif": the TIL file is checked as unpack checks it, then
// read a block of frames at a time (twice: first for the colours the frames
// use, which make the GIF's colour table). Frame 0 is stored whole and every
// later frame as the rectangle that differs from the one shown, each shown
// for `delay` hundredths of a second; a run of identical frames is one image
// of the run's delay (as long as the delay fits), and a comment says the
// frame count and delay (GifTimingComment). The GIF is written beside its name and
// takes it only when complete, an existing one kept as "<name>.gif.bak".
// A TIL file without frames, or with frames of no pixels, is refused: a
// GIF cannot show it.
void MakeGif(Disk& disk, const std::string& til_name, int delay);
