// The shape of one TIL file's frame files: sizes, row stride and the BMP
// head they all share, taken from the palette image sized to the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bitmap_file.h"
#include "til/til_format.h"

class TRunContext;

// What every frame file of one TIL file shares.
struct FrameLayout {
  uint32_t width = 0, height = 0;
  uint64_t frame_size = 0;  // bytes of a frame in the TIL file
  size_t stride = 0;        // bytes of a stored row
  bool empty = true;        // no pixels: every frame file has 0 bytes
  TBitmapFileHead head;
  bool Padded() const { return stride != width; }
  uint64_t StoredSize() const { return uint64_t{stride} * height; }
};

// Sizes the run's palette image to the frame as before every TIL file
// (which refuses a frame too large to hold with EOutOfResources), checks on
// one pixel that a frame can be copied into it (the frame copy's own check,
// which refuses a palette image of 1 or 4 bits), and builds the head of the
// frame files from it. Unpack (out_dir set) makes its output folder after
// the old pixels are dropped.
FrameLayout PrepareFrames(TRunContext& run, const TilHeader& header, const std::string* out_dir,
                          bool copies_frames);
