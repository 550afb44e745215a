// The conversion engine. A TIL file is never held whole: its header is read
// and its size checked first, then its frames are read in blocks of whole
// frames (about kBlockBytes, at least one frame) into buffers that are kept
// for the whole run, and every frame file is written straight from the
// block: the head built once per TIL file, the rows bottom row first in one
// gathered write, through a padded copy only when rows need padding.
//
// Workers share the frames of a TIL file (in preview, the files) by taking
// the next block (file) in order. What a run reports is what one worker
// would report: the failure of the lowest frame (file) number; every frame
// before it has been written, later ones may have been too.
#include "til/frame_extraction.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "lib/MzFindFile.h"
#include "lib/MzGraphics.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/bitmap_file.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/folder_lock.h"
#include "til/first_failure.h"
#include "til/run_lock.h"
#include "til/til_format.h"
#include "til/til_source.h"
#include "til/worker_count.h"
#include "til/worker_pool.h"

const char* const kPaletteFileName = "QebPalette.bmp";
std::string CurrentFile;
TBitmap* PaletteBitmap = nullptr;

namespace {
constexpr const char* kUnpackFolderSuffix = ".cadres";
constexpr const char* kPreviewSuffix = ".bmp";
// Frames are one byte per pixel, so the palette image's pixels must be too.
constexpr uint16_t kPaletteBitCount = 8;
// Small frames are read this many bytes at a time, rounded down to whole
// frames: few reads, and a buffer that stays in the cache.
constexpr uint64_t kBlockBytes = 256 * 1024;
// Frames without pixels are handed to the workers this many at a time.
constexpr uint32_t kEmptyFramesPerBlock = 256;
// The frame buffers of all workers together stay within this many bytes, or
// one worker's where that is more: large frames get fewer workers, so that
// memory does not grow with the number of workers.
constexpr uint64_t kWorkersMemoryBudget = uint64_t{64} << 20;

// The palette image and the surface are shared by the preview workers.
std::mutex surface_mutex;

// Loads the palette image on the first call of a run. An image of more than
// 8 bits per pixel is refused here, before the frame copy would read more
// bytes per pixel than a frame holds; 1- and 4-bit images are left to the
// pixel transfer, which refuses them when a frame is copied.
TBitmap& Palette() {
  if (!PaletteBitmap) {
    const std::string file_name = AppPath + kPaletteFileName;
    std::unique_ptr<TBitmap> palette(LoadBitmapFromFile(file_name, nullptr, TBitmapUse::Palette));
    const uint16_t bits = palette->Format().bit_count;
    if (bits > kPaletteBitCount)
      throw Exception("The palette image must have 8 bits per pixel, \"" + file_name +
                      "\" has " + std::to_string(bits));
    PaletteBitmap = palette.release();
  }
  return *PaletteBitmap;
}

// "%.4d.bmp": at least four digits, five in full.
std::string FrameFileName(uint32_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "%.4u.bmp", static_cast<unsigned>(index));
  return name;
}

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

// Sizes the surface to the frame as before every TIL file (which refuses a
// frame too large to hold with EOutOfResources), checks on one pixel that a
// frame can be copied into it (the frame copy's own check, which refuses a
// palette image of 1 or 4 bits), and builds the head of the frame files from
// it. Unpack makes its output folder after the old pixels are dropped.
FrameLayout PrepareFrames(const TilHeader& header, const std::string* out_dir,
                          bool copies_frames) {
  std::lock_guard<std::mutex> lock(surface_mutex);
  TBitmap& surface = Palette();
  surface.SetHeight(0);
  if (out_dir) {
    ForceFoldersOrRaise(*out_dir);
    // An empty file needs its folder and nothing more: no surface, which
    // might be more than can be had for its frame size.
    if (header.FrameCount == 0) return FrameLayout{};
  }
  surface.SetWidth(header.FrameWidth);
  surface.SetHeight(header.FrameHeight);
  FrameLayout layout;
  layout.width = header.FrameWidth;
  layout.height = header.FrameHeight;
  layout.frame_size = TilFrameSize(header);
  layout.empty = surface.Empty();
  if (layout.empty) return layout;
  if (copies_frames) {
    uint8_t probe = 0;
    TransferBitmapRect(&probe, surface, TRect{0, 0, 1, 1}, false);
  }
  layout.stride = static_cast<size_t>(surface.RowStride());
  layout.head = MakeBitmapFileHead(surface.Format(), surface.Width(), surface.Height(),
                                   static_cast<uint32_t>(layout.StoredSize()));
  return layout;
}

// How one TIL file's frames are read.
struct BlockPlan {
  uint32_t frames_per_block = 1;
  uint64_t blocks = 0;
  // A frame of a block or more whose rows need padding is read straight into
  // the padded buffer and spread there, so a worker holds one frame, not two.
  bool spread = false;
};

BlockPlan PlanBlocks(const FrameLayout& layout, uint32_t count) {
  BlockPlan plan;
  const uint64_t per_block = layout.frame_size
                                 ? std::max<uint64_t>(1, kBlockBytes / layout.frame_size)
                                 : kEmptyFramesPerBlock;
  plan.frames_per_block = static_cast<uint32_t>(std::min<uint64_t>(per_block, count));
  plan.blocks = count ? (count + plan.frames_per_block - 1) / plan.frames_per_block : 0;
  plan.spread = !layout.empty && layout.Padded() && plan.frames_per_block == 1;
  return plan;
}

// A worker's memory, kept for the whole run: the block of frames as read,
// one frame in stored rows (padded), and the pieces of one gathered write.
struct WorkerBuffers {
  TByteDynArray block;
  TByteDynArray padded;
  std::vector<OsWritePiece> pieces;
  // Preview: the layout of the last frame size, which the next file of that
  // size shares, so that the surface is not sized again for it.
  std::optional<FrameLayout> layout;
};

// Sizes a buffer to at least `size` bytes, and at most a block more, so
// that a buffer kept from a larger frame does not count twice against the
// budget; its contents are not kept.
void Reserve(TByteDynArray& buffer, uint64_t size) {
  if (buffer.size() >= size && buffer.size() - size <= kBlockBytes) return;
  buffer = TByteDynArray();  // the old block goes before the new one comes
  if (size > SIZE_MAX) throw EOutOfMemory();
  buffer = TByteDynArray(static_cast<size_t>(size));
}

// The bytes a worker's buffers take for frames of this layout.
uint64_t BufferBytes(const FrameLayout& layout, const BlockPlan& plan) {
  if (layout.empty) return 0;
  const uint64_t pieces = (uint64_t{layout.height} + 1) * sizeof(OsWritePiece);
  if (plan.spread) return pieces + layout.StoredSize();
  return pieces + uint64_t{plan.frames_per_block} * layout.frame_size +
         (layout.Padded() ? layout.StoredSize() : 0);
}

// How many of `workers` workers fit in the budget with buffers of `bytes`
// each; always one.
int WorkersWithinBudget(int workers, uint64_t bytes) {
  if (bytes == 0) return workers;
  return static_cast<int>(std::clamp<uint64_t>(kWorkersMemoryBudget / bytes, 1, workers));
}

// The budget shared by preview workers, whose files differ in frame size: a
// worker that needs more than it holds gives its buffers back and waits
// until its need fits beside what the others hold, or until nothing else is
// held. A worker waits holding nothing, so the workers never wait on each
// other in a circle.
class SharedBudget {
 public:
  // Trades the `held` bytes for `need`: at once for less, waiting as above
  // for more.
  void Trade(uint64_t& held, uint64_t need) {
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
  void Release(uint64_t& held) {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= held;
    held = 0;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t used_ = 0;
};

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

// Turns a frame read to the start of the padded buffer into padded rows,
// top row first. From the last row back, each row moves to its place, never
// over a row not yet moved (a stored row is longer), and its pad is zeroed.
void SpreadRows(uint8_t* rows, const FrameLayout& layout) {
  const size_t width = layout.width, stride = layout.stride;
  for (size_t y = layout.height; y-- > 0;) {
    std::memmove(rows + y * stride, rows + y * width, width);
    std::memset(rows + y * stride + width, 0, stride - width);
  }
}

// Writes one frame file from `frame`: the frame as the TIL file holds it,
// or (spread) its rows already padded in place.
void WriteFrame(const FrameLayout& layout, const uint8_t* frame, bool spread,
                WorkerBuffers& buffers, const std::string& name) {
  if (layout.empty) return WriteBitmapFile(name, nullptr, nullptr, 0);
  const size_t height = layout.height;
  OsWritePiece* pieces = buffers.pieces.data();  // height + 1, the first for the head
  if (!layout.Padded() || spread) {
    // The file holds the rows bottom row first: one piece per row.
    const size_t row = spread ? layout.stride : layout.width;
    for (size_t i = 0; i < height; ++i) pieces[1 + i] = {frame + (height - 1 - i) * row, row};
    return WriteBitmapFile(name, &layout.head, pieces, height + 1);
  }
  uint8_t* stored = buffers.padded.data();
  const size_t width = layout.width, stride = layout.stride;
  for (size_t y = 0; y < height; ++y)
    std::memcpy(stored + (height - 1 - y) * stride, frame + y * width, width);
  pieces[1] = {stored, static_cast<size_t>(layout.StoredSize())};
  WriteBitmapFile(name, &layout.head, pieces, 2);
}

// Reads the header, refusing a file too short to hold one.
TilHeader ReadHeader(const TilSource& source) {
  uint8_t bytes[kTilHeaderSize] = {};
  const uint64_t size = source.Size();
  if (size < kTilHeaderSize) return ReadTilHeader(bytes, static_cast<size_t>(size));
  source.ReadAt(bytes, kTilHeaderSize, 0);
  return ReadTilHeader(bytes, kTilHeaderSize);
}

// One unpack worker: takes blocks in order until none is left or a frame
// before the next one has failed.
void UnpackBlocks(const TilSource& source, const FrameLayout& layout, const BlockPlan& plan,
                  uint32_t count, const std::string& out_dir, std::atomic<uint64_t>& next,
                  TFirstFailure& failure, WorkerBuffers& buffers) {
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
        WriteFrame(layout, data + i * layout.frame_size, plan.spread, buffers,
                   out_dir + FrameFileName(k));
      } catch (...) {
        failure.Record(k, std::string());
        return;
      }
    }
  }
}

void ExtractFrames(const TilSource& source, const std::string& out_dir, int workers,
                   std::vector<WorkerBuffers>& buffers) {
  // The file is measured against its header before anything is made for it.
  const TilHeader header = ReadHeader(source);
  CheckTilForUnpack(header, source.Size());
  const FrameLayout layout = PrepareFrames(header, &out_dir, header.FrameCount > 0);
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
    UnpackBlocks(source, layout, plan, header.FrameCount, out_dir, next, failure, buffers[i]);
  });
  if (failure.Failed()) failure.Rethrow();
}

// The first frame of one TIL file: the header and that frame are all that
// is read.
void PreviewFrame(const TilSource& source, const std::string& out_name,
                  WorkerBuffers& buffers, SharedBudget* budget = nullptr,
                  uint64_t* held = nullptr) {
  const TilHeader header = ReadHeader(source);
  CheckTilForPreview(header, source.Size());
  if (!buffers.layout || buffers.layout->width != header.FrameWidth ||
      buffers.layout->height != header.FrameHeight) {
    buffers.layout.reset();
    buffers.layout = PrepareFrames(header, nullptr, true);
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
  WriteFrame(layout, data, plan.spread, buffers, out_name);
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
      CurrentFile = search_.FileName();
      job.index = next_index_++;
      job.til_name = CurrentFile;
      job.out_name = PreviewName(out_folder_, CurrentFile);
      return true;
    } catch (...) {
      error_ = std::current_exception();
      done_ = true;
      return false;
    }
  }
  std::exception_ptr Error() const { return error_; }

 private:
  TMzFindFile& search_;
  const std::string& out_folder_;
  const TFirstFailure& failure_;
  std::mutex mutex_;
  bool done_ = false;
  uint64_t next_index_ = 0;
  std::exception_ptr error_;
};

void PreviewFiles(TMzFindFile& search, const std::string& out_folder, int workers,
                  std::vector<WorkerBuffers>& buffers) {
  TFirstFailure failure;
  SharedSearch shared(search, out_folder, failure);
  SharedBudget budget;
  RunWorkers(workers, [&](int i) {
    uint64_t held = 0;
    PreviewJob job;
    while (shared.Next(job)) {
      try {
        PreviewFrame(TilFileSource(job.til_name), job.out_name, buffers[i], &budget, &held);
      } catch (...) {
        failure.Record(job.index, job.til_name);
      }
    }
    buffers[i] = WorkerBuffers();
    budget.Release(held);
  });
  // A file's failure comes before a failure of the search, which happened
  // after every file it had handed out.
  if (failure.Failed()) {
    CurrentFile = failure.File();
    failure.Rethrow();
  }
  if (shared.Error()) std::rethrow_exception(shared.Error());
}
}  // namespace

void ExtractAllFrames(const TByteDynArray& data, const std::string& out_dir, int workers) {
  std::vector<WorkerBuffers> buffers;
  ExtractFrames(TilBytesSource(data), out_dir, workers, buffers);
}

void ExtractPreviewFrame(const TByteDynArray& data, const std::string& out_name) {
  WorkerBuffers buffers;
  PreviewFrame(TilBytesSource(data), out_name, buffers);
}

void ProcessTilFiles(const std::string& mask, const std::string& out_folder) {
  const int workers = WorkerCount();  // a bad setting stops the run before anything is made
  const bool preview = !out_folder.empty();
  // Made before the search: the preview folder exists even when nothing
  // matches.
  // The preview folder is this run's for the whole run.
  FolderLock folder_lock;
  if (preview) {
    ForceFoldersOrRaise(out_folder);
    LockFolderForRun(folder_lock, out_folder, true);
  }
  TMzFindFile search(mask);
  std::vector<WorkerBuffers> buffers(static_cast<size_t>(workers));
  if (preview) return PreviewFiles(search, out_folder, workers, buffers);
  while (search.FindAttributes(0, kFileAttributeDirectory)) {
    CurrentFile = search.FileName();
    const std::string out_dir = WithTrailingDelimiter(CurrentFile + kUnpackFolderSuffix);
    ExtractFrames(TilFileSource(CurrentFile), out_dir, workers, buffers);
  }
}
