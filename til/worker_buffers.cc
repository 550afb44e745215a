#include "til/worker_buffers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/exceptions.h"

namespace {
// Sizes a buffer to at least `size` bytes, and at most a block more, so
// that a buffer kept from a larger frame does not count twice against the
// budget; its contents are not kept.
void Reserve(TByteDynArray& buffer, uint64_t size) {
  if (buffer.size() >= size && buffer.size() - size <= kBlockBytes) return;
  buffer = TByteDynArray();  // the old block goes before the new one comes
  if (size > SIZE_MAX) throw EOutOfMemory();
  buffer = TByteDynArray(static_cast<size_t>(size));
}
}  // namespace

uint64_t BufferBytes(const FrameLayout& layout, const BlockPlan& plan) {
  if (layout.empty) return 0;
  const uint64_t pieces = (uint64_t{layout.height} + 1) * sizeof(OsWritePiece);
  if (plan.spread) return pieces + layout.StoredSize();
  return pieces + uint64_t{plan.frames_per_block} * layout.frame_size +
         (layout.Padded() ? layout.StoredSize() : 0);
}

int WorkersWithinBudget(int workers, uint64_t bytes) {
  if (bytes == 0) return workers;
  return static_cast<int>(std::clamp<uint64_t>(kWorkersMemoryBudget / bytes, 1, workers));
}

void SizeBuffers(WorkerBuffers& buffers, const FrameLayout& layout, const BlockPlan& plan) {
  if (layout.empty) return;
  try {
    buffers.pieces.resize(size_t{layout.height} + 1);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  if (plan.spread) return Reserve(buffers.padded, layout.StoredSize());
  Reserve(buffers.block, uint64_t{plan.frames_per_block} * layout.frame_size);
  if (layout.Padded()) {
    // Rows are copied over the same places for every frame: the pads,
    // zeroed here, stay zero for the whole TIL file.
    Reserve(buffers.padded, layout.StoredSize());
    std::memset(buffers.padded.data(), 0, static_cast<size_t>(layout.StoredSize()));
  }
}

void SharedBudget::Trade(uint64_t& held, uint64_t need) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (need <= held) {
    used_ -= held - need;
    held = need;
    changed_.notify_all();
    return;
  }
  used_ -= held;
  held = 0;
  changed_.notify_all();
  changed_.wait(lock, [&] { return used_ == 0 || used_ + need <= kWorkersMemoryBudget; });
  used_ += need;
  held = need;
}

void SharedBudget::Release(uint64_t& held) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_ -= held;
  held = 0;
  changed_.notify_all();
}
