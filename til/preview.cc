#include "til/preview.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "lib/MzFindFile.h"
#include "lib/MzSysUtils.h"
#include "platform/exceptions.h"
#include "til/block_plan.h"
#include "til/first_failure.h"
#include "til/frame_layout.h"
#include "til/frame_writer.h"
#include "til/run_context.h"
#include "til/til_format.h"
#include "til/til_source.h"
#include "til/worker_buffers.h"
#include "til/worker_pool.h"

namespace {
constexpr const char* kPreviewSuffix = ".bmp";

// The first frame of one TIL file: the header and that frame are all that
// is read.
void PreviewFrame(TRunContext& run, const TilSource& source, const std::string& out_name,
                  WorkerBuffers& buffers, SharedBudget* budget = nullptr,
                  uint64_t* held = nullptr) {
  const TilHeader header = ReadSourceHeader(source);
  CheckTilForPreview(header, source.Size());
  if (!buffers.layout || buffers.layout->width != header.FrameWidth ||
      buffers.layout->height != header.FrameHeight) {
    buffers.layout.reset();
    buffers.layout = PrepareFrames(run, header, nullptr, true);
  }
  const FrameLayout& layout = *buffers.layout;
  const BlockPlan plan = PlanBlocks(layout, 1);
  if (budget) {
    const uint64_t need = BufferBytes(layout, plan);
    if (need > *held) {
      // The buffers go back before the wait, and grow after it.
      buffers.block = TByteDynArray();
      buffers.padded = TByteDynArray();
    }
    // Less is given back at once: below, the buffers shrink to within a
    // block of the need.
    if (need != *held) budget->Trade(*held, need);
  }
  SizeBuffers(buffers, layout, plan);
  uint8_t* const data = plan.spread ? buffers.padded.data() : buffers.block.data();
  if (!layout.empty) {
    source.ReadAt(data, static_cast<size_t>(layout.frame_size), kTilHeaderSize);
    if (plan.spread) SpreadRows(data, layout);
  }
  WriteFrame(run.Output(), layout, data, plan.spread, buffers, out_name);
}

std::string PreviewName(const std::string& out_folder, const std::string& til_name) {
  return out_folder + FileNameOnly(til_name) + kPreviewSuffix;
}

// A file handed from the search to a preview worker.
struct PreviewJob {
  uint64_t index = 0;  // place in search order
  std::string til_name, out_name;
};

// The directory search, shared by the preview workers: each takes the next
// file under a lock, so the files go out in search order and no worker waits
// for another but for that moment. The search ends at its own failure and at
// the first failure of a file, since the files after it are not needed.
class SharedSearch {
 public:
  SharedSearch(TMzFindFile& search, const std::string& out_folder, const TFirstFailure& failure)
      : search_(search), out_folder_(out_folder), failure_(failure) {}

  // False when there is no file to take. Never throws: an error of the
  // search is kept for Error().
  bool Next(PreviewJob& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_ || failure_.Failed()) return false;
    try {
      if (!search_.FindAttributes(0, kFileAttributeDirectory)) {
        done_ = true;
        return false;
      }
      job.til_name = search_.FileName();
      last_name_ = job.til_name;
      job.index = next_index_++;
      job.out_name = PreviewName(out_folder_, job.til_name);
      return true;
    } catch (...) {
      error_ = std::current_exception();
      done_ = true;
      return false;
    }
  }
  std::exception_ptr Error() const { return error_; }
  // The last file handed out, which the error box names when the search
  // fails after it; "" before the first. Read once the workers have ended.
  const std::string& LastName() const { return last_name_; }

 private:
  TMzFindFile& search_;
  const std::string& out_folder_;
  const TFirstFailure& failure_;
  std::mutex mutex_;
  bool done_ = false;
  uint64_t next_index_ = 0;
  std::exception_ptr error_;
  std::string last_name_;
};

// Previews one file; a failure is recorded at the file's place. Only a
// failure for want of memory while other workers may hold theirs is not: the
// file is set aside (false), for a retry once the others have ended.
bool PreviewJobOrSetAside(TRunContext& run, PreviewJob& job, WorkerBuffers& buffers,
                          SharedBudget* budget, uint64_t* held, TFirstFailure& failure,
                          std::vector<PreviewJob>* set_aside, std::mutex* set_aside_mutex) {
  try {
    PreviewFrame(run, TilFileSource(run.Output(), job.til_name), job.out_name, buffers, budget,
                 held);
    return true;
  } catch (...) {
    if (!set_aside || !IsWantOfMemory(std::current_exception())) {
      failure.Record(job.index, job.til_name);
      return true;
    }
  }
  // Room for one file a worker was made before the workers started.
  const std::lock_guard<std::mutex> lock(*set_aside_mutex);
  set_aside->push_back(std::move(job));
  return false;
}
}  // namespace

void PreviewFiles(TRunContext& run, TMzFindFile& search, const std::string& out_folder, int workers,
                  std::vector<WorkerBuffers>& buffers) {
  TFirstFailure failure;
  SharedSearch shared(search, out_folder, failure);
  // The current file is the run's, set here, never by a worker: the last
  // file the search handed out, once the workers have ended.
  const auto settle_current_file = [&] {
    if (!shared.LastName().empty()) SetCurrentFile(shared.LastName());
  };
  SharedBudget budget;
  // A worker that memory fails while others run sets its file aside and
  // ends, so that fewer run. Once every thread has ended and its stack is
  // gone, the files set aside are previewed again, in search order, by one
  // worker alone, and the search goes on with that one: only a file that
  // fails alone fails for want of memory, as it would with one worker.
  std::vector<PreviewJob> set_aside;
  std::mutex set_aside_mutex;
  const bool several = workers > 1;
  if (several) set_aside.reserve(static_cast<size_t>(workers));
  try {
    RunWorkers(workers, [&](int i) {
      uint64_t held = 0;
      PreviewJob job;
      while (shared.Next(job))
        if (!PreviewJobOrSetAside(run, job, buffers[i], &budget, &held, failure,
                                  several ? &set_aside : nullptr, &set_aside_mutex))
          break;
      buffers[i] = WorkerBuffers();
      budget.Release(held);
    });
  } catch (...) {
    settle_current_file();
    throw;
  }
  if (several) {
    std::sort(set_aside.begin(), set_aside.end(),
              [](const PreviewJob& a, const PreviewJob& b) { return a.index < b.index; });
    for (PreviewJob& job : set_aside)
      if (failure.Before(job.index))
        PreviewJobOrSetAside(run, job, buffers[0], nullptr, nullptr, failure, nullptr, nullptr);
    PreviewJob job;
    while (shared.Next(job))
      PreviewJobOrSetAside(run, job, buffers[0], nullptr, nullptr, failure, nullptr, nullptr);
    buffers[0] = WorkerBuffers();
  }
  settle_current_file();
  // A file's failure comes before a failure of the search, which happened
  // after every file it had handed out.
  if (failure.Failed()) {
    SetCurrentFile(failure.File());
    failure.Rethrow();
  }
  if (shared.Error()) std::rethrow_exception(shared.Error());
}

void ExtractPreviewFrame(Disk& disk, const TByteDynArray& data, const std::string& out_name) {
  TRunContext run(disk);
  WorkerBuffers buffers;
  PreviewFrame(run, TilBytesSource(data), out_name, buffers);
}
