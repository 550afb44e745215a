// A TIL file is never held whole: its header is read and its size checked
// first, then its frames are read in blocks into the workers' buffers and
// every frame file is written straight from the block.
#include "til/unpack.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "lib/MzFindFile.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/folder_lock.h"
#include "platform/sha256.h"
#include "til/block_plan.h"
#include "til/first_failure.h"
#include "til/frame_layout.h"
#include "til/frame_indices.h"
#include "til/frame_names.h"
#include "til/frame_writer.h"
#include "til/origin_record.h"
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

// The digests of the TIL file's frames, each taken once as its block is
// first read: the record's digest of the TIL file is made of them. Workers
// change only the entries of their own blocks' frames.
struct FrameDigests {
  explicit FrameDigests(uint32_t count) : digests(count), taken(count, 0) {}
  std::vector<Sha256Digest> digests;
  std::vector<uint8_t> taken;
};

// One unpack worker in one pass: takes blocks in order until none is left or
// a frame before the next one has failed, reads a block only when one of its
// frames has the pass's task, takes the digests of its frames not yet
// taken, and hands each frame of the pass's task to `work`.

template <typename Work>
void RunPass(const TilSource& source, const FrameLayout& layout, const BlockPlan& plan,
             uint32_t count, const std::vector<uint8_t>& tasks, uint8_t task,
             std::atomic<uint64_t>& next, TFirstFailure& failure, WorkerBuffers& buffers,
             FrameDigests& til_frames, const Work& work) {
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
      for (uint32_t i = 0; i < frames; ++i) {
        if (til_frames.taken[first + i]) continue;
        til_frames.digests[first + i] =
            Sha256Of(data + i * layout.frame_size, static_cast<size_t>(layout.frame_size));
        til_frames.taken[first + i] = 1;
      }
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

// Whether the frame file `name` still holds the bytes the record says
// frame k was written with: then it holds no work of the user's.
bool HoldsRecordedFrame(Disk& disk, const OriginRecord* record, uint32_t k, const std::string& name,
                        std::optional<Sha256Digest>& digest) {
  digest = DigestFile(disk, name);
  return record && digest && k < record->frames.size() && *digest == record->frames[k];
}

// Records, as the failure of their frames, what refuses the unpack of a
// folder before any frame is compared: frame files under a name the unpack
// does not write (0001.BMP beside 0001.bmp), and frame files beyond the
// count, unless an unfinished unpack left them or they still hold what the
// record says was written.
void RecordFolderRefusals(Disk& disk, const UnpackFolder& folder, const OriginRecord* record,
                          const std::string& out_dir, uint32_t count, TFirstFailure& failure) {
  auto refuse = [&](const FoundFrame& found, bool beyond) {
    try {
      if (beyond) RaiseFrameBeyond(out_dir + found.name, count);
      RaiseEditedFrame(out_dir + found.name);
    } catch (...) {
      failure.Record(found.number, std::string());
    }
  };
  if (!folder.foreign.empty()) refuse(folder.foreign.front(), false);
  if (folder.unfinished) return;
  for (const FoundFrame& found : folder.beyond) {
    std::optional<Sha256Digest> digest;
    if (HoldsRecordedFrame(disk, record, found.number, out_dir + found.name, digest)) continue;
    refuse(found, true);
    return;
  }
}

// The digest of the bytes after the last frame.
Sha256Digest TailDigest(const TilSource& source, uint64_t from) {
  Sha256 hash;
  std::vector<uint8_t> piece(64 * 1024);
  for (uint64_t at = from; at < source.Size();) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), source.Size() - at));
    source.ReadAt(piece.data(), n, at);
    hash.Update(piece.data(), n);
    at += n;
  }
  return hash.Final();
}

// Raises the failure recorded; a refusal over frames that hold the user's
// work says, where the TIL file changed since the folder's record was made,
// that a pack would replace the newer file.
[[noreturn]] void RethrowRefusal(const TFirstFailure& failure, const TilSource& source,
                                 const OriginRecord* record) {
  try {
    failure.Rethrow();
  } catch (const EFrameRefusal& refusal) {
    if (record && (source.Size() != record->til_size || DigestTilSource(source) != record->til))
      refusal.RaiseOverChangedTil();
    throw;
  }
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
  // What the frames already there were written from, when the folder says.
  const FolderRecord origin = ReadOriginRecord(disk, out_dir);
  const OriginRecord* record = origin.state == FolderRecord::kRead ? &origin.record : nullptr;
  std::optional<PaletteColours> colours;
  Sha256Digest palette_digest;
  {
    std::lock_guard<std::mutex> lock(TRunContext::SurfaceLock());
    const std::vector<TRGBQuad>& table = run.Palette().Format().colors;
    palette_digest = PaletteDigest(table);
    if (folder.AnyPresent() && !folder.unfinished) colours.emplace(table);
  }
  std::vector<uint8_t> tasks(count, kWriteFrame);
  for (uint32_t k = 0; k < count; ++k)
    if (folder.present[k]) tasks[k] = kCompareFrame;
  FrameDigests til_frames(count);
  std::vector<Sha256Digest> files(count);
  TFirstFailure failure;
  RecordFolderRefusals(disk, folder, record, out_dir, count, failure);

  std::optional<BlockPlan> plan;
  int used = 0;
  if (count > 0) {
    plan = PlanBlocks(layout, count);
    used = PrepareWorkers(layout, *plan, workers, buffers);
  }
  // Every frame file already there is compared first: nothing is written
  // unless every one equals its frame, still holds what the record says was
  // written (no work of the user's: it is written again), or gives the
  // frame's indices when read as a pack reads it (left as it is); or the
  // folder is an unfinished unpack's, whose frames that differ are written
  // again.
  if (folder.AnyPresent()) {
    std::atomic<uint64_t> next{0};
    RunWorkers(used, [&](int i) {
      RunPass(
          source, layout, *plan, count, tasks, kCompareFrame, next, failure, buffers[i], til_frames,
          [&](uint32_t k, const uint8_t* frame, WorkerBuffers& own) {
            const std::string name = out_dir + FrameFileName(k);
            switch (CompareFrameFile(disk, layout, frame, plan->spread, own, name)) {
              case FrameFileMatch::kSame:
                files[k] = FrameFileDigest(layout, frame, plan->spread, own);
                tasks[k] = kKeepFrame;
                return;
              case FrameFileMatch::kDiffers: {
                if (folder.unfinished) break;
                std::optional<Sha256Digest> digest;
                if (HoldsRecordedFrame(disk, record, k, name, digest)) break;
                if (digest && FramePixelsEqual(disk, name, layout, frame, plan->spread, *colours)) {
                  files[k] = *digest;
                  tasks[k] = kKeepFrame;
                  return;
                }
                RaiseEditedFrame(name);
              }
              case FrameFileMatch::kAbsent:
              case FrameFileMatch::kNotRegular:
                break;
            }
            tasks[k] = kWriteFrame;
          });
    });
  }
  if (failure.Failed()) RethrowRefusal(failure, source, record);

  // The record of what the folder's frames are once this unpack is done;
  // the digests of frames written are taken as they are written.
  OriginRecord written;
  written.til_size = source.Size();
  written.palette = palette_digest;
  auto finish_record = [&] {
    uint8_t header_bytes[kTilHeaderSize];
    WriteTilHeader(header_bytes, header);
    written.til =
        TilDigest(header_bytes, til_frames.digests, TailDigest(source, TilDataSize(header)));
    written.frames = std::move(files);
    if (!record || !(*record == written)) WriteOriginRecord(disk, out_dir, written);
  };
  const bool writes = std::find(tasks.begin(), tasks.end(), kWriteFrame) != tasks.end();
  if (!writes && folder.beyond.empty()) {
    // A repeated unpack changes no frame, and the record only where it is
    // missing or stale; an unfinished one that had written every frame is
    // finished.
    finish_record();
    if (folder.unfinished) ClearUnfinished(disk, out_dir);
    return;
  }
  if (!folder.unfinished) MarkUnfinished(disk, out_dir);
  // Beyond the count, an unfinished unpack's frame files, and those that
  // hold what the record says was written, would be packed into a longer
  // TIL file: they go first.
  for (const FoundFrame& found : folder.beyond)
    if (!disk.Remove(out_dir + found.name)) RaiseLastOSErrorAt();
  if (writes) {
    std::atomic<uint64_t> next{0};
    RunWorkers(used, [&](int i) {
      RunPass(source, layout, *plan, count, tasks, kWriteFrame, next, failure, buffers[i],
              til_frames, [&](uint32_t k, const uint8_t* frame, WorkerBuffers& own) {
                WriteFrame(disk, layout, frame, plan->spread, own, out_dir + FrameFileName(k),
                           &files[k]);
              });
    });
    if (failure.Failed()) failure.Rethrow();
  }
  // The record goes in while the folder is still marked: a run killed
  // before the mark goes leaves a folder that the next unpack completes.
  finish_record();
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
