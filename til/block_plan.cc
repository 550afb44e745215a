/*
 * Groups frames into blocks of as many as fit in kBlockBytes, at least one, or of a fixed number
 * when frames have no bytes.
 */
#include "til/block_plan.h"

#include <algorithm>

BlockPlan PlanBlocks(const FrameLayout& layout, uint32_t count) {
  BlockPlan plan;
  const uint64_t per_block = layout.frame_size
                                 ? std::max<uint64_t>(1, kBlockBytes / layout.frame_size)
                                 : kEmptyFramesPerBlock;
  plan.frames_per_block = static_cast<uint32_t>(std::min<uint64_t>(per_block, count));
  // A count of 0 makes frames_per_block 0 too, so this test also prevents a division by zero.
  plan.blocks = count ? (count + plan.frames_per_block - 1) / plan.frames_per_block : 0;
  plan.spread = !layout.empty && layout.Padded() && plan.frames_per_block == 1;
  return plan;
}
