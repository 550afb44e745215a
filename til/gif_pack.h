// GIF to TIL: an animated GIF, as the program made it or an editor re-saved
// it, packed back into the TIL file it was made of, with the guarantees of
// a pack: exact or refused, the old file kept as "<target>.bak".
#pragma once

#include <string>

#include "platform/disk.h"

// True for a name ending in ".til.gif" in any case, with a name of its own
// before it: the GIF that "--gif" makes of a TIL file.
bool IsGifPackName(const std::string& name);

// The TIL file such a GIF packs into: its name less ".gif".
std::string GifPackTargetName(const std::string& gif_name);

// Packs the GIF file into the TIL file `target`. Every image of the GIF is
// a frame, composed on the GIF's logical screen as viewers show it (each
// image over what the images before left, after their disposal; transparent
// pixels show the pixel below; a pixel no image has drawn is the
// background colour). Each frame's colours become palette indices as a
// pack's frame files do: a frame whose every pixel was drawn from a colour
// table that agrees with the palette at that index keeps its indices, any
// other has its colours looked up. The GIF is read twice, a frame at a
// time: first to count its frames and check that each lies on the screen,
// then to convert them. The first reading checks every image's data and
// the sizes (a screen with pixels, within unpack's frame limit and no
// larger than all the images draw; a TIL file of more than 1 GiB of frames
// only when the images draw as many pixels) before anything is sized or
// written. Raises Exception for a GIF without frames, with more than a TIL
// file holds, damaged or cut short, with an image off the screen, past
// those limits, or with a colour the palette lacks, naming the frame
// (counted from 0); nothing is changed then. CurrentFile names the GIF while
// it is read, the target while the TIL file is put in place. Over an
// existing TIL file the frame count and size stay unless `reshape`, and the
// bytes after its last frame are kept.
void PackGif(Disk& disk, const std::string& gif_name, const std::string& target,
             bool reshape = false);
