// How one TIL file's frames are read: in blocks of whole frames, about
// kBlockBytes each and at least one frame, that the workers take in order.
#pragma once

#include <cstdint>

#include "til/frame_layout.h"

// Small frames are read this many bytes at a time, rounded down to whole
// frames: few reads, and a buffer that stays in the cache.
constexpr uint64_t kBlockBytes = 256 * 1024;
// Frames without pixels are handed to the workers this many at a time.
constexpr uint32_t kEmptyFramesPerBlock = 256;

struct BlockPlan {
  uint32_t frames_per_block = 1;
  uint64_t blocks = 0;
  // A frame of a block or more whose rows need padding is read straight into
  // the padded buffer and spread there, so a worker holds one frame, not two.
  bool spread = false;
};

// The plan for `count` frames of this layout.
BlockPlan PlanBlocks(const FrameLayout& layout, uint32_t count);
