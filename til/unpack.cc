// A TIL file is never held whole: its header is read and its size checked
// first, then its frames are read in blocks into the workers' buffers and
// every frame file is written straight from the block.
#include "til/unpack.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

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
#include "til/unpack_folder.h"
#include "til/worker_buffers.h"
#include "til/worker_pool.h"

namespace {
// What is to be done with each frame, one byte a frame: workers change only
// their own frames' bytes.
enum FrameTask : uint8_t {
  kWriteFrame,    // no file yet, or one an unfinished unpack left that differs
  kCompareFrame,  // a file is there: compared before anything is written
  kKeepFrame,     // the file holds the bytes the unpack would write
};

// One unpack worker in one pass: takes blocks in order until none is left or
// a frame before the next one has failed, reads a block only when one of its
// frames has the pass's task, and hands each such frame to `work`.
template <typename Work>
void RunPass(const TilSource& source, const FrameLayout& layout, const BlockPlan& plan,
             uint32_t count, const std::vector<uint8_t>& tasks, uint8_t task,
             std::atomic<uint64_t>& next, TFirstFailure& failure, WorkerBuffers& buffers,
             const Work& work) {
  uint8_t* const data = plan.spread ? buffers.padded.data() : buffers.block.data();
  for (;;) {
    const uint64_t block = next.fetch_add(1);
    if (block >= plan.blocks) return;
    const auto first = static_cast<uint32_t>(block * plan.frames_per_block);
    const uint32_t frames = std::min(plan.frames_per_block, count - first);
    uint32_t wanted = first;
    while (wanted < first + frames && tasks[wanted] != task) ++wanted;
    if (wanted == first + frames) continue;
    if (!failure.Before(wanted)) return;
    try {
      source.ReadAt(data, static_cast<size_t>(frames * layout.frame_size),
                    kTilHeaderSize + first * layout.frame_size);
      if (plan.spread) SpreadRows(data, layout);
    } catch (...) {
      failure.Record(wanted, std::string());
      return;
    }
    for (uint32_t i = wanted - first; i < frames; ++i) {
      const uint32_t k = first + i;
      if (tasks[k] != task) continue;
      if (!failure.Before(k)) return;
      try {
        work(k, data + i * layout.frame_size, buffers);
      } catch (...) {
        failure.Record(k, std::string());
        return;
      }
    }
  }
}

// Sizes the buffers of up to `workers` workers for the frames; the number
// of workers that memory was found for. A worker beyond the first that
// memory cannot be had for is not run: the outcome is that of fewer
// workers, never "Out of memory".
int PrepareWorkers(const FrameLayout& layout, const BlockPlan& plan, int workers,
                   std::vector<WorkerBuffers>& buffers) {
  int used = static_cast<int>(std::min<uint64_t>(workers, plan.blocks));
  used = WorkersWithinBudget(used, BufferBytes(layout, plan));
  if (buffers.size() < static_cast<size_t>(used)) buffers.resize(static_cast<size_t>(used));
  // Buffers of workers left idle here go, whatever they held before.
  for (size_t i = static_cast<size_t>(used); i < buffers.size(); ++i) buffers[i] = WorkerBuffers();
  SizeBuffers(buffers[0], layout, plan);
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
  return used;
}

// Records, as the failure of their frames, what refuses the unpack of a
// folder before any frame is compared: frame files under a name the unpack
// does not write (0001.BMP beside 0001.bmp), and frame files beyond the
// count, unless an unfinished unpack left them.
void RecordFolderRefusals(const UnpackFolder& folder, const std::string& out_dir, uint32_t count,
                          TFirstFailure& failure) {
  auto record = [&](const FoundFrame& found, bool beyond) {
    try {
      if (beyond) RaiseFrameBeyond(out_dir + found.name, count);
      RaiseEditedFrame(out_dir + found.name);
    } catch (...) {
      failure.Record(found.number, std::string());
    }
  };
  if (!folder.foreign.empty()) record(folder.foreign.front(), false);
  if (!folder.unfinished && !folder.beyond.empty()) record(folder.beyond.front(), true);
}

void ExtractFrames(TRunContext& run, const TilSource& source, const std::string& out_dir,
                   int workers, std::vector<WorkerBuffers>& buffers) {
  // The file is measured against its header before anything is made for it.
  const TilHeader header = ReadSourceHeader(source);
  CheckTilForUnpack(header, source.Size());
  const uint32_t count = header.FrameCount;
  const FrameLayout layout = PrepareFrames(run, header, &out_dir, count > 0);
  Disk& disk = run.Output();
  // The folder is this run's until its frames are written.
  FolderLock folder_lock;
  LockFolderForRun(disk, folder_lock, out_dir, true);
  const UnpackFolder folder = SurveyUnpackFolder(disk, out_dir, count);
  std::vector<uint8_t> tasks(count, kWriteFrame);
  for (uint32_t k = 0; k < count; ++k)
    if (folder.present[k]) tasks[k] = kCompareFrame;
  TFirstFailure failure;
  RecordFolderRefusals(folder, out_dir, count, failure);

  std::optional<BlockPlan> plan;
  int used = 0;
  if (count > 0) {
    plan = PlanBlocks(layout, count);
    used = PrepareWorkers(layout, *plan, workers, buffers);
  }
  // Every frame file already there is compared first: nothing is written
  // unless every one equals its frame, or the folder is an unfinished
  // unpack's, whose frames that differ are written again.
  if (folder.AnyPresent()) {
    std::atomic<uint64_t> next{0};
    RunWorkers(used, [&](int i) {
      RunPass(source, layout, *plan, count, tasks, kCompareFrame, next, failure, buffers[i],
              [&](uint32_t k, const uint8_t* frame, WorkerBuffers& own) {
                const std::string name = out_dir + FrameFileName(k);
                switch (CompareFrameFile(disk, layout, frame, plan->spread, own, name)) {
                  case FrameFileMatch::kSame:
                    tasks[k] = kKeepFrame;
                    return;
                  case FrameFileMatch::kDiffers:
                    if (!folder.unfinished) RaiseEditedFrame(name);
                    break;
                  case FrameFileMatch::kAbsent:
                  case FrameFileMatch::kNotRegular:
                    break;
                }
                tasks[k] = kWriteFrame;
              });
    });
  }
  if (failure.Failed()) failure.Rethrow();

  const bool writes = std::find(tasks.begin(), tasks.end(), kWriteFrame) != tasks.end();
  if (!writes && folder.beyond.empty()) {
    // A repeated unpack changes nothing; an unfinished one that had written
    // every frame is finished.
    if (folder.unfinished) ClearUnfinished(disk, out_dir);
    return;
  }
  if (!folder.unfinished) MarkUnfinished(disk, out_dir);
  // Beyond the count, an unfinished unpack's frame files would be packed
  // into a longer TIL file: they go first.
  for (const FoundFrame& found : folder.beyond)
    if (!disk.Remove(out_dir + found.name)) RaiseLastOSErrorAt();
  if (writes) {
    std::atomic<uint64_t> next{0};
    RunWorkers(used, [&](int i) {
      RunPass(source, layout, *plan, count, tasks, kWriteFrame, next, failure, buffers[i],
              [&](uint32_t k, const uint8_t* frame, WorkerBuffers& own) {
                WriteFrame(disk, layout, frame, plan->spread, own, out_dir + FrameFileName(k));
              });
    });
    if (failure.Failed()) failure.Rethrow();
  }
  ClearUnfinished(disk, out_dir);
}
}  // namespace

void UnpackFiles(TRunContext& run, TMzFindFile& search, int workers,
                 std::vector<WorkerBuffers>& buffers) {
  while (search.FindAttributes(0, kFileAttributeDirectory)) {
    const std::string til_name = search.FileName();
    SetCurrentFile(til_name);
    const std::string out_dir = WithTrailingDelimiter(til_name + kFrameFolderSuffix);
    ExtractFrames(run, TilFileSource(run.Output(), til_name), out_dir, workers, buffers);
  }
}

void ExtractAllFrames(Disk& disk, const TByteDynArray& data, const std::string& out_dir,
                      int workers) {
  TRunContext run(disk);
  std::vector<WorkerBuffers> buffers;
  ExtractFrames(run, TilBytesSource(data), out_dir, workers, buffers);
}
