// The shape of one TIL file's frame files: sizes, row stride and the BMP
// head they all share, taken from the palette image's format and the frame
// size.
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

// Refuses a frame whose surface in the palette image's format the system
// could not make with EOutOfResources (without making one), checks on one
// pixel that a frame can be copied into such a surface (the frame copy's
// own check, which refuses a palette image of 1 or 4 bits), and builds the
// head of the frame files from that format. The palette image holds no
// pixels by then: only its format is used. Unpack (out_dir set) makes its
// output folder only once the frames pass these checks, so that a refused
// file leaves no folder.
FrameLayout PrepareFrames(TRunContext& run, const TilHeader& header, const std::string* out_dir,
                          bool copies_frames);
