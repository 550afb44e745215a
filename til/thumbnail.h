// A TIL file's thumbnail: its first frame in the palette's colours, fitted
// into a square with its aspect kept. Sprites are pixel art: a smaller frame
// is enlarged by the largest whole factor that fits, pixel by pixel; a
// larger one is reduced by averaging the colours under each thumbnail pixel,
// all of them up to 4096 x 4096 pixels, else a few spread over each
// thumbnail pixel (at most 4 x 4), so a huge frame is not read whole. Only
// the header and the first frame are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"

class Disk;
class TilSource;

// The largest square a thumbnail is asked for: 4096 x 4096 x 3 bytes stay
// well within any machine's memory.
constexpr uint32_t kMaxThumbnailSize = 4096;

// A thumbnail's size.
struct ThumbnailSize {
  uint32_t width = 0, height = 0;
  bool operator==(const ThumbnailSize&) const = default;
};

// An RGB image, rows from the top, 3 bytes a pixel (red, green, blue), no
// padding.
struct ThumbnailImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The size of the thumbnail of a frame of width x height (both above 0) in
// a square of `size` (above 0).
ThumbnailSize FitThumbnail(uint32_t width, uint32_t height, uint32_t size);

// The thumbnail of the first frame of the TIL file that `source` holds, in
// `colors` (the palette's colour table; indices beyond it are black).
// Refuses what unpack refuses, with its messages (a file shorter than its
// header, or than its header's frames); a file without frames, or with
// frames of no pixels, has no thumbnail and raises Exception too, as does a
// size of 0 or above kMaxThumbnailSize.
ThumbnailImage MakeThumbnail(const TilSource& source, uint32_t size,
                             const std::vector<TRGBQuad>& colors);

// The colour table of the palette image "QebPalette.bmp" in `folder` (ending
// in a delimiter) on `disk`, with the palette loader's errors.
std::vector<TRGBQuad> ThumbnailColors(Disk& disk, const std::string& folder);
