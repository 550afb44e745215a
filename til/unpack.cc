// A TIL file is never held whole: its header is read and its size checked
// first, then its frames are read in blocks into the workers' buffers and
// every frame file is written straight from the block.
#include "til/unpack.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#include "lib/MzFindFile.h"
#include "lib/MzSysUtils.h"
#include "platform/exceptions.h"
#include "platform/folder_lock.h"
#include "til/block_plan.h"
#include "til/first_failure.h"
#include "til/frame_layout.h"
#include "til/frame_names.h"
#include "til/frame_writer.h"
#include "til/run_context.h"
#include "til/run_lock.h"
#include "til/til_format.h"
#include "til/til_source.h"
#include "til/worker_buffers.h"
#include "til/worker_pool.h"

namespace {
// One unpack worker: takes blocks in order until none is left or a frame
// before the next one has failed.
void UnpackBlocks(const TilSource& source, const FrameLayout& layout, const BlockPlan& plan,
                  uint32_t count, const std::string& out_dir, std::atomic<uint64_t>& next,
                  TFirstFailure& failure, WorkerBuffers& buffers, Disk& disk) {
  uint8_t* const data = plan.spread ? buffers.padded.data() : buffers.block.data();
  for (;;) {
    const uint64_t block = next.fetch_add(1);
    if (block >= plan.blocks) return;
    const auto first = static_cast<uint32_t>(block * plan.frames_per_block);
    if (!failure.Before(first)) return;
    const uint32_t frames = std::min(plan.frames_per_block, count - first);
    try {
      source.ReadAt(data, static_cast<size_t>(frames * layout.frame_size),
                    kTilHeaderSize + first * layout.frame_size);
      if (plan.spread) SpreadRows(data, layout);
    } catch (...) {
      failure.Record(first, std::string());
      return;
    }
    for (uint32_t i = 0; i < frames; ++i) {
      const uint32_t k = first + i;
      if (!failure.Before(k)) return;
      try {
        WriteFrame(disk, layout, data + i * layout.frame_size, plan.spread, buffers,
                   out_dir + FrameFileName(k));
      } catch (...) {
        failure.Record(k, std::string());
        return;
      }
    }
  }
}

void ExtractFrames(TRunContext& run, const TilSource& source, const std::string& out_dir,
                   int workers, std::vector<WorkerBuffers>& buffers) {
  // The file is measured against its header before anything is made for it.
  const TilHeader header = ReadSourceHeader(source);
  CheckTilForUnpack(header, source.Size());
  const FrameLayout layout = PrepareFrames(run, header, &out_dir, header.FrameCount > 0);
  if (header.FrameCount == 0) return;
  // The folder is this run's until its frames are written.
  FolderLock folder_lock;
  LockFolderForRun(folder_lock, out_dir, true);
  const BlockPlan plan = PlanBlocks(layout, header.FrameCount);
  int used = static_cast<int>(std::min<uint64_t>(workers, plan.blocks));
  used = WorkersWithinBudget(used, BufferBytes(layout, plan));
  if (buffers.size() < static_cast<size_t>(used)) buffers.resize(static_cast<size_t>(used));
  // Buffers of workers left idle here go, whatever they held before.
  for (size_t i = static_cast<size_t>(used); i < buffers.size(); ++i) buffers[i] = WorkerBuffers();
  SizeBuffers(buffers[0], layout, plan);
  // A worker beyond the first that memory cannot be had for is not run:
  // the outcome is that of fewer workers, never "Out of memory".
  for (int i = 1; i < used; ++i) {
    try {
      SizeBuffers(buffers[i], layout, plan);
    } catch (const EOutOfMemory&) {
      buffers[i] = WorkerBuffers();
      used = i;
    } catch (const std::bad_alloc&) {
      buffers[i] = WorkerBuffers();
      used = i;
    }
  }
  std::atomic<uint64_t> next{0};
  TFirstFailure failure;
  RunWorkers(used, [&](int i) {
    UnpackBlocks(source, layout, plan, header.FrameCount, out_dir, next, failure, buffers[i],
                 run.Output());
  });
  if (failure.Failed()) failure.Rethrow();
}
}  // namespace

void UnpackFiles(TRunContext& run, TMzFindFile& search, int workers,
                 std::vector<WorkerBuffers>& buffers) {
  while (search.FindAttributes(0, kFileAttributeDirectory)) {
    const std::string til_name = search.FileName();
    run.SetCurrentFile(til_name);
    const std::string out_dir = WithTrailingDelimiter(til_name + kFrameFolderSuffix);
    ExtractFrames(run, TilFileSource(til_name), out_dir, workers, buffers);
  }
}

void ExtractAllFrames(const TByteDynArray& data, const std::string& out_dir, int workers,
                      Disk& disk) {
  TRunContext run(disk);
  std::vector<WorkerBuffers> buffers;
  ExtractFrames(run, TilBytesSource(data), out_dir, workers, buffers);
}
