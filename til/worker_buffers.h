// The memory of the workers: each worker keeps its buffers for the whole
// run, and all of them together stay within one budget.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/byte_array.h"
#include "platform/file.h"
#include "til/block_plan.h"
#include "til/frame_layout.h"

// The frame buffers of all workers together stay within this many bytes, or
// one worker's where that is more: large frames get fewer workers, so that
// memory does not grow with the number of workers.
constexpr uint64_t kWorkersMemoryBudget = uint64_t{64} << 20;

// A worker's memory, kept for the whole run: the block of frames as read,
// one frame in stored rows (padded), and the pieces of one gathered write.
struct WorkerBuffers {
  TByteDynArray block;
  TByteDynArray padded;
  std::vector<OsWritePiece> pieces;
  // A frame file already in the folder, read a piece at a time to compare
  // it with the frame (at most kCompareBytes).
  std::vector<uint8_t> compared;
  // Preview: the layout of the last frame size, which the next file of that
  // size shares, so that the surface is not sized again for it.
  std::optional<FrameLayout> layout;
};

// The bytes a worker's buffers take for frames of this layout.
uint64_t BufferBytes(const FrameLayout& layout, const BlockPlan& plan);

// How many of `workers` workers fit in the budget with buffers of `bytes`
// each; always one.
int WorkersWithinBudget(int workers, uint64_t bytes);

// Sizes a worker's buffers for frames of this layout, zeroing the pads of
// the padded buffer. Raises EOutOfMemory when they cannot be had.
void SizeBuffers(WorkerBuffers& buffers, const FrameLayout& layout, const BlockPlan& plan);

// The budget shared by preview workers, whose files differ in frame size: a
// worker that needs more than it holds gives its buffers back and waits
// until its need fits beside what the others hold, or until nothing else is
// held. A worker waits holding nothing, so the workers never wait on each
// other in a circle.
class SharedBudget {
 public:
  // Trades the `held` bytes for `need`: at once for less, waiting as above
  // for more.
  void Trade(uint64_t& held, uint64_t need);
  void Release(uint64_t& held);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t used_ = 0;
};
