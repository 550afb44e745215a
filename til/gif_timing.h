// How long each image of an animated GIF lasts, in TIL frames. The program
// writes a run of identical frames as one image lasting the run's frames,
// and so do the editors that re-save a GIF (Pillow, gifsicle): an image that
// lasts k times the animation's frame delay stands for k frames. The
// program's GIF says its frame delay and frame count in a comment, which
// the editors keep; without it (or where it no longer fits the images) the
// frame delay is the one most images share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The comment the program writes in its GIF: "Quorvel: 36 frames of 100 ms".
std::string GifTimingComment(uint32_t frames, int delay);

// The frame count and delay (hundredths of a second) of such a comment, or
// nothing for any other text.
struct GifTiming {
  uint32_t frames = 0;
  int delay = 0;
};
std::optional<GifTiming> ParseGifTimingComment(const std::string& comment);

// The number of frames each image stands for, given each image's delay
// (hundredths of a second) and the program's comment where the GIF holds
// one. An image of delay 0 is one frame. The frame delay is the comment's
// when it fits (every other delay a whole multiple of it, the frames adding
// up to its count), else the delay most images of a non-zero delay share
// (the shortest among equals). Raises Exception, naming the image (counted
// from 0, as "Frame 3"), for a delay that is no whole multiple of it.
std::vector<uint32_t> FramesOfImages(const std::vector<uint16_t>& delays,
                                     const std::optional<GifTiming>& timing);
