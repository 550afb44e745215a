#include "til/pack.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "lib/MzBackupWriter.h"
#include "lib/MzFindFile.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "til/first_failure.h"
#include "til/frame_indices.h"
#include "til/frame_loading.h"
#include "til/frame_names.h"
#include "til/origin_record.h"
#include "til/pack_guard.h"
#include "til/pack_target.h"
#include "til/palette.h"
#include "til/replaced_til.h"
#include "til/run_context.h"
#include "til/run_lock.h"
#include "til/til_format.h"
#include "til/worker_buffers.h"
#include "til/worker_count.h"
#include "til/worker_pool.h"

namespace {
constexpr uint32_t kMaxSide = 65535;

// The indices of the frames after the first are gathered in a window of
// this many bytes (or one frame, where a frame is larger), which the workers
// fill and the writer then takes in frame order.
constexpr uint64_t kPackWindowBytes = uint64_t{8} << 20;

// What one worker reads frames with, kept from frame to frame.
struct FrameReader {
  FrameReader(Disk& disk, const std::string& target) : replaced(disk, target) {}
  TBitmap frame;
  TMemoryStream memory;
  ReplacedTil replaced;
};

// The digests a pack takes for the folder's new record: each frame file's
// bytes, and the indices of each frame as the new TIL file holds them.
struct PackDigests {
  explicit PackDigests(size_t count) : files(count), frames(count) {}
  std::vector<Sha256Digest> files;
  std::vector<Sha256Digest> frames;
};

// Reads frame k into its indices; every frame has the size of frame 0.
void ReadFrameIndices(Disk& disk, FrameReader& reader, const std::string& dir,
                      const std::vector<std::string>& frames, uint32_t k, int width, int height,
                      const PaletteColours& palette, uint8_t* out, PackDigests& digests) {
  LoadFrame(disk, dir + frames[k], frames[k], reader.memory, reader.frame, &digests.files[k]);
  if (reader.frame.Width() != width || reader.frame.Height() != height)
    throw Exception("The frame is " + FrameSizeText(reader.frame.Width(), reader.frame.Height()) +
                    " pixels, " + frames[0] + " is " + FrameSizeText(width, height));
  FrameToIndices(
      reader.frame, palette, [&] { return reader.replaced.Frame(k, width, height); }, out);
  digests.frames[k] = Sha256Of(out, size_t(width) * size_t(height));
}

// After a pack into the folder's own TIL file, the folder's record (where
// it has one) says that file is what its frames came from. A record that cannot be written
// stays as it was, and refuses the next pack over the new file, with what
// to do.
void RecordPack(Disk& disk, const std::string& dir, const std::string& target,
                const std::string& own, const uint8_t* header, PackDigests& digests,
                const Sha256Digest& tail, uint64_t size, const Sha256Digest& palette) {
  if (!disk.SameFile(target, own)) return;
  OriginRecord record;
  record.til_size = size;
  record.til = TilDigest(header, digests.frames, tail);
  record.palette = palette;
  record.frames = std::move(digests.files);
  try {
    WriteOriginRecord(disk, dir, record);
  } catch (const Exception&) {
  }
}

}  // namespace

void PackFrames(Disk& disk, const std::string& folder, const std::string& target, bool reshape) {
  SetCurrentFile(folder);
  const std::string dir = WithTrailingDelimiter(BareFolderName(folder));
  if (IsInsideFolder(disk, target, dir))
    throw Exception("The TIL file \"" + ExpandFileName(target) +
                    "\" would be written into the folder of its frames");
  // A folder's frames go back into its own TIL file, or into a new one:
  // never over another file, which a folder dropped together with a TIL file
  // would otherwise take.
  if (IsAnotherFile(disk, target, PackTargetName(folder)))
    throw Exception("The file \"" + ExpandFileName(target) +
                    "\" exists and is not the TIL file of this folder: a folder is packed on "
                    "its own, or into a new file name");
  // Shared with other packs of the folder, refused while a run writes it.
  FolderLock frames_lock;
  LockFolderForRun(disk, frames_lock, dir, false);
  // An unpack that did not finish may have left any frame half-written.
  if (disk.Status(dir + kUnfinishedMarkName) != OsNameKind::kNone)
    throw Exception("The folder was left unfinished by an unpack: unpack again");
  std::vector<std::string> names;
  {
    // Folders too: one with a frame's name is refused as that frame. Names
    // the system would change are no frame's name, and are passed over.
    TMzFindFile search(disk, dir + "*", AlteredNames::kSkip);
    while (search.FindAttributes(0, 0)) names.push_back(FileNameOnly(search.FileName()));
  }
  const std::vector<std::string> frames = OrderFrameFiles(names);
  // The palette image's colours, which every frame is matched against.
  const std::unique_ptr<TBitmap> palette_image =
      LoadPaletteImage(disk, TPaletteRule::kExactly8Bits);
  const PaletteColours palette(palette_image->Format().colors);
  // The TIL file and the palette must be those the frames came from, where
  // the folder's record says what that was.
  const ReplacedShape shape = ReadReplacedShape(disk, target);
  const FolderRecord origin = ReadOriginRecord(disk, dir);
  CheckOrigin(disk, origin, dir + kOriginRecordName, target, shape.exists,
              palette_image->Format().colors);

  SetCurrentFile(target);
  TMzBackupWriter writer(disk, target);
  FrameReader first(disk, target);
  SetCurrentFile(dir + frames[0]);
  PackDigests digests(frames.size());
  LoadFrame(disk, CurrentFile, frames[0], first.memory, first.frame, &digests.files[0]);
  const int width = first.frame.Width(), height = first.frame.Height();
  if (static_cast<uint32_t>(width) > kMaxSide || static_cast<uint32_t>(height) > kMaxSide)
    throw Exception("A frame of " + FrameSizeText(width, height) +
                    " pixels is too large for a TIL file (at most " +
                    FrameSizeText(kMaxSide, kMaxSide) + ")");
  CheckFramePixelsReadable(first.frame);
  SetCurrentFile(target);
  CheckShape(shape, target, static_cast<uint32_t>(frames.size()), width, height, reshape);
  SetCurrentFile(dir + frames[0]);
  // Up to 65535 x 65535 bytes: more than a 32-bit program can hold in one
  // block, though a 1-bit frame of that size loads.
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  const uint64_t window_frames = std::clamp<uint64_t>(
      kPackWindowBytes / std::max<uint64_t>(pixels, 1), 1, std::max<size_t>(frames.size() - 1, 1));
  if (pixels > SIZE_MAX / window_frames) throw EOutOfMemory();
  std::vector<uint8_t> window;
  try {
    window.resize(static_cast<size_t>(pixels * window_frames));
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
  FrameToIndices(
      first.frame, palette, [&] { return first.replaced.Frame(0, width, height); }, window.data());
  digests.frames[0] = Sha256Of(window.data(), static_cast<size_t>(pixels));
  SetCurrentFile(target);
  uint8_t header[kTilHeaderSize];
  WriteTilHeader(header, {static_cast<uint16_t>(frames.size()), static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height)});
  writer.Write(header, sizeof header);
  writer.WriteBlock(window.data(), static_cast<size_t>(pixels));

  // The other frames, a window at a time, shared by the workers. A frame
  // file takes a worker as much memory as its pixels at 32 bits, read whole
  // and loaded.
  int workers = WorkersWithinBudget(
      static_cast<int>(std::min<uint64_t>(WorkerCount(), window_frames)), pixels * 8);
  std::vector<std::unique_ptr<FrameReader>> readers;
  for (int i = 1; i < workers; ++i) readers.push_back(std::make_unique<FrameReader>(disk, target));
  for (uint32_t start = 1; start < frames.size();) {
    const uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>(window_frames, frames.size() - start));
    TFirstFailure failure;
    for (uint32_t from = 0;;) {
      std::atomic<uint32_t> next{from};
      RunWorkers(workers, [&](int i) {
        FrameReader& reader = i == 0 ? first : *readers[static_cast<size_t>(i - 1)];
        for (uint32_t j; (j = next.fetch_add(1)) < count && failure.Before(start + j);) {
          try {
            ReadFrameIndices(disk, reader, dir, frames, start + j, width, height, palette,
                             window.data() + j * pixels, digests);
          } catch (...) {
            // Recording allocates nothing: a worker that memory failed may
            // not have a byte for the frame's name, which is made once the
            // workers have ended.
            failure.Record(start + j, std::string());
          }
        }
      });
      if (!failure.Failed() || workers == 1 || !IsWantOfMemory(failure.Error())) break;
      // Memory that a frame cannot have beside the other workers' it may
      // have alone: the rest of the pack is read by one worker, as a run
      // with one worker would read it.
      readers.clear();
      workers = 1;
      from = static_cast<uint32_t>(failure.Position() - start);
      failure.Clear();
    }
    // Every frame before a failure is read: it is written first, as one
    // worker would have, so a full disk is met where it would be.
    const uint32_t done =
        failure.Failed() ? static_cast<uint32_t>(failure.Position() - start) : count;
    writer.WriteBlock(window.data(), static_cast<size_t>(done * pixels));
    if (failure.Failed()) {
      SetCurrentFile(dir + frames[static_cast<size_t>(failure.Position())]);
      failure.Rethrow();
    }
    start += count;
  }
  // The frames' memory goes back before the file is put in place, so that
  // what the replace itself needs is there whatever the workers held.
  readers.clear();
  std::vector<uint8_t>().swap(window);
  // The bytes after the last frame of the file replaced stay after the new
  // frames.
  SetCurrentFile(target);
  const Sha256Digest tail = CopyTail(disk, target, shape, writer);
  writer.Commit();
  if (origin.state == FolderRecord::kRead)
    RecordPack(disk, dir, target, PackTargetName(folder), header, digests, tail,
               sizeof header + frames.size() * pixels + shape.TailSize(),
               PaletteDigest(palette_image->Format().colors));
}
