// The blocks a TIL file's frames are read in: at least one whole frame a
// block, never more frames than the file has, the last block short, and the
// padded frame of a block or more read straight into its padded buffer.
#include "til/block_plan.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A layout of frames of width x height, stored with rows of `stride`.
FrameLayout Layout(uint32_t width, uint32_t height, size_t stride) {
  FrameLayout layout;
  layout.width = width;
  layout.height = height;
  layout.frame_size = uint64_t{width} * height;
  layout.stride = stride;
  layout.empty = width == 0 || height == 0;
  return layout;
}

TEST(PlanBlocks, FramesPerBlockAndBlocks) {
  const struct {
    const char* what;
    FrameLayout layout;
    uint32_t count;
    uint32_t frames_per_block;
    uint64_t blocks;
    bool spread;
  } cases[] = {
      {"no frames", Layout(4, 4, 4), 0, 0, 0, false},
      {"fewer frames than a block holds", Layout(4, 4, 4), 3, 3, 1, false},
      {"a block of small frames and one more", Layout(256, 256, 256), 5, 4, 2, false},
      {"frames of exactly a block", Layout(512, 512, 512), 3, 1, 3, false},
      {"frames larger than a block", Layout(1000, 1000, 1000), 2, 1, 2, false},
      {"padded frames larger than a block are spread", Layout(1001, 1000, 1004), 2, 1, 2, true},
      {"padded small frames are copied, not spread", Layout(5, 3, 8), 100, 100, 1, false},
      {"the largest count of the smallest frames", Layout(1, 1, 4), 65535, 65535, 1, false},
      {"frames without pixels, many", Layout(0, 7, 0), 600, kEmptyFramesPerBlock, 3, false},
      {"frames without pixels, few", Layout(7, 0, 8), 2, 2, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BlockPlan plan = PlanBlocks(c.layout, c.count);
    if (c.count > 0) {
      EXPECT_EQ(plan.frames_per_block, c.frames_per_block);
      EXPECT_GE(plan.frames_per_block, 1u);
      EXPECT_LE(plan.frames_per_block, c.count);
      // The blocks hold every frame, the last one at least one.
      EXPECT_GE(plan.blocks * plan.frames_per_block, c.count);
      EXPECT_LT((plan.blocks - 1) * plan.frames_per_block, c.count);
    }
    EXPECT_EQ(plan.blocks, c.blocks);
    EXPECT_EQ(plan.spread, c.spread);
    if (!c.layout.empty && plan.frames_per_block > 1) {
      EXPECT_LE(uint64_t{plan.frames_per_block} * c.layout.frame_size, kBlockBytes);
    }
  }
}

}  // namespace
