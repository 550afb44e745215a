#include "til/pack.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "lib/MzBackupWriter.h"
#include "lib/MzFindFile.h"
#include "lib/MzGraphics.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/file_kind.h"
#include "platform/file_replace.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "til/frame_indices.h"
#include "til/frame_names.h"
#include "til/palette.h"
#include "til/replaced_til.h"
#include "til/run_context.h"
#include "til/first_failure.h"
#include "til/run_lock.h"
#include "til/til_format.h"
#include "til/worker_buffers.h"
#include "til/worker_count.h"
#include "til/worker_pool.h"

const char* const kPackFolderSuffix = kFrameFolderSuffix;

namespace {
constexpr const char* kFrameExtension = ".bmp";
constexpr size_t kFrameDigits = 4;
constexpr uint32_t kMaxSide = 65535;
// Digits beyond these cannot name a frame of a TIL file; the number is
// capped rather than read in full.
constexpr size_t kMaxNumberDigits = 9;

std::string Size(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Frame files up to this size are read whole with one read and loaded from
// memory: for the small frames of a sprite set, the loader's many small
// reads would cost more than the copy. Larger ones are read by the loader
// straight from the file into the bitmap.
constexpr int64_t kWholeReadLimit = int64_t{1} << 20;

[[noreturn]] void RaiseNotAFrameFile(const std::string& file_name) {
  throw Exception("The frame file " + file_name + " is not a regular file");
}

// Loads one frame file with the bitmap loader, reading the file once. It is
// opened as a file stream opens it, shared with other readers, with the same
// errors, except that only a regular file is a frame: a folder, a named
// pipe, a device or a socket with a frame's name is refused, naming it. The
// open never waits on a pipe.
void LoadFrame(Disk& disk, const std::string& name, const std::string& file_name,
               TMemoryStream& memory, TBitmap& frame) {
  int64_t size = 0;
  bool regular = false;
  FileHandle file(disk.OpenToRead(name, kFileAttributeNormal, &size, &regular));
  if (!file.Valid()) {
    const uint32_t code = LastOSError();
    if (OsNamesIrregularFile(name)) RaiseNotAFrameFile(file_name);
    RaiseOpenError(name, code);
  }
  if (!regular) RaiseNotAFrameFile(file_name);
  // Nothing of a bitmap: what an unpack stopped before its first write
  // leaves, or a disk that failed.
  if (size == 0) throw Exception("The frame file " + file_name + " has 0 bytes: it is not a bitmap");
  if (size > kWholeReadLimit) {
    OsCloseFileQuietly(file.Release());  // the stream opens it for itself
    TFileStream stream(name, fmOpenRead);
    LoadBitmapFromStream(stream, &frame, TBitmapUse::Frame);
    return;
  }
  memory.SetSize(size);
  if (size && OsRead(file.Get(), memory.Memory(), static_cast<size_t>(size)) != size)
    throw EReadError();
  LoadBitmapFromStream(memory, &frame, TBitmapUse::Frame);
}

// The indices of the frames after the first are gathered in a window of
// this many bytes (or one frame, where a frame is larger), which the workers
// fill and the writer then takes in frame order.
constexpr uint64_t kPackWindowBytes = uint64_t{8} << 20;

// What one worker reads frames with, kept from frame to frame.
struct FrameReader {
  explicit FrameReader(const std::string& target) : replaced(target) {}
  TBitmap frame;
  TMemoryStream memory;
  ReplacedTil replaced;
};

// Reads frame k, which must be width x height pixels, into its indices.
// Reads frame k into its indices; every frame has the size of frame 0.
void ReadFrameIndices(Disk& disk, FrameReader& reader, const std::string& dir,
                      const std::vector<std::string>& frames, uint32_t k, int width, int height,
                      const PaletteColours& palette, uint8_t* out) {
  LoadFrame(disk, dir + frames[k], frames[k], reader.memory, reader.frame);
  if (reader.frame.Width() != width || reader.frame.Height() != height)
    throw Exception("The frame is " + Size(reader.frame.Width(), reader.frame.Height()) +
                    " pixels, " + frames[0] + " is " + Size(width, height));
  FrameToIndices(reader.frame, palette,
                 [&] { return reader.replaced.Frame(k, width, height); }, out);
}

// Where the folder of a file's name really is (see OsRealFolderName).
std::string RealFolderOf(const std::string& name) {
  const std::string folder = FileFolder(name);
  return OsRealFolderName(folder.empty() ? "." : folder);
}

// True when `name` is `folder` or lies below it (both absolute, without a
// trailing delimiter), compared without regard to case on Windows, whose
// names ignore it.
bool IsAtOrBelow(const std::string& name, const std::string& folder) {
  const std::string dir = WithTrailingDelimiter(folder);
  const std::string file = WithTrailingDelimiter(name);
  if (file.size() < dir.size()) return false;
  const std::string start = file.substr(0, dir.size());
  return kPathDelimiter == '\\' ? EndsWithNoCase(start, dir) : start == dir;
}

// True when the file `name` would be written in `folder` (ending in a
// delimiter) or below it: by the names as given, or where they really are,
// a link in the name's own place (to a frame file, say) and links and ".."
// on the way followed.
bool IsInsideFolder(const std::string& name, const std::string& folder) {
  const std::string dir = WithoutTrailingDelimiter(ExpandFileName(folder));
  if (IsAtOrBelow(FileFolder(ExpandFileName(name)), dir)) return true;
  // Resolved by the system, not by the names: "link/.." is where the link
  // leads, then up.
  return IsAtOrBelow(RealFolderOf(OsFinalName(name)), OsRealFolderName(folder));
}

// True when the target names an existing file (a link too) that is not the
// folder's own TIL file `own`, however either is spelled or linked. A folder
// is left to the writer, which refuses it as such.
bool IsAnotherFile(Disk& disk, const std::string& target, const std::string& own) {
  if (disk.Status(target) != OsNameKind::kFile) return false;
  if (OsSameFile(target, own)) return false;
  // Neither is a file yet (a dangling link): the names they lead to decide.
  const std::string a = OsFinalName(target), b = OsFinalName(own);
  const std::string real_a = WithTrailingDelimiter(RealFolderOf(a)) + FileNameOnly(a);
  const std::string real_b = WithTrailingDelimiter(RealFolderOf(b)) + FileNameOnly(b);
  const bool same = kPathDelimiter == '\\'
                        ? real_a.size() == real_b.size() && EndsWithNoCase(real_a, real_b)
                        : real_a == real_b;
  return !same;
}

}  // namespace

std::string BareFolderName(const std::string& folder) {
  std::string name = folder;
  // Positions are 1-based, as IsPathDelimiterAt takes them; the first
  // character stays, so that "/" is still the root.
  for (;;) {
    const int last = static_cast<int>(name.size());
    if (last > 1 && IsPathDelimiterAt(name, last)) {
      name.pop_back();
    } else if (last > 1 && name.back() == '.' && IsPathDelimiterAt(name, last - 1)) {
      name.pop_back();
    } else {
      return name;
    }
  }
}

bool IsPackFolderName(const std::string& folder) {
  const std::string name = FileNameOnly(BareFolderName(folder));
  const std::string suffix = kPackFolderSuffix;
  return name.size() > suffix.size() && EndsWithNoCase(name, suffix);
}

std::string PackTargetName(const std::string& folder) {
  const std::string name = BareFolderName(folder);
  return name.substr(0, name.size() - std::string(kPackFolderSuffix).size());
}

int64_t FrameNumberOfName(const std::string& name) {
  if (!EndsWithNoCase(name, kFrameExtension)) return -1;
  const size_t digits = name.size() - std::string(kFrameExtension).size();
  if (digits < kFrameDigits) return -1;
  // Exactly four digits below 10000; beyond, no leading zero.
  if (digits > kFrameDigits && name[0] == '0') return -1;
  int64_t number = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    if (i < kMaxNumberDigits) number = number * 10 + (name[i] - '0');
  }
  return number;
}

std::vector<std::string> OrderFrameFiles(const std::vector<std::string>& names) {
  std::vector<std::pair<int64_t, std::string>> frames;
  for (const std::string& name : names) {
    const int64_t k = FrameNumberOfName(name);
    if (k >= 0) frames.emplace_back(k, name);
  }
  if (frames.empty())
    throw Exception("The folder holds no frame files (0000.bmp, 0001.bmp, ...)");
  std::sort(frames.begin(), frames.end());
  std::vector<std::string> ordered;
  ordered.reserve(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const int64_t k = frames[i].first;
    if (i > 0 && k == frames[i - 1].first)
      throw Exception("Frame " + FrameFileName(k) + " has two files, \"" + frames[i - 1].second +
                      "\" and \"" + frames[i].second + "\"");
    if (k != static_cast<int64_t>(i))
      throw Exception("The frame file " + FrameFileName(static_cast<int64_t>(i)) +
                      " is missing before " + frames[i].second);
    ordered.push_back(frames[i].second);
  }
  if (ordered.size() > kMaxTilFrames)
    throw Exception("The folder holds " + std::to_string(ordered.size()) +
                    " frames, more than the " + std::to_string(kMaxTilFrames) +
                    " a TIL file can hold");
  return ordered;
}

void PackFrames(const std::string& folder, const std::string& target, Disk& disk) {
  CurrentFile = folder;
  const std::string dir = WithTrailingDelimiter(BareFolderName(folder));
  if (IsInsideFolder(target, dir))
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
  LockFolderForRun(frames_lock, dir, false);
  // An unpack that did not finish may have left any frame half-written.
  if (disk.Status(dir + kUnfinishedMarkName) != OsNameKind::kNone)
    throw Exception("The folder was left unfinished by an unpack: unpack again");
  std::vector<std::string> names;
  {
    // Folders too: one with a frame's name is refused as that frame. Names
    // the system would change are no frame's name, and are passed over.
    TMzFindFile search(dir + "*", AlteredNames::kSkip);
    while (search.FindAttributes(0, 0)) names.push_back(FileNameOnly(search.FileName()));
  }
  const std::vector<std::string> frames = OrderFrameFiles(names);
  // The palette image's colours, which every frame is matched against.
  const std::unique_ptr<TBitmap> palette_image = LoadPaletteImage(TPaletteRule::kExactly8Bits);
  const PaletteColours palette(palette_image->Format().colors);

  CurrentFile = target;
  TMzBackupWriter writer(disk, target);
  FrameReader first(target);
  CurrentFile = dir + frames[0];
  LoadFrame(disk, CurrentFile, frames[0], first.memory, first.frame);
  const int width = first.frame.Width(), height = first.frame.Height();
  if (static_cast<uint32_t>(width) > kMaxSide || static_cast<uint32_t>(height) > kMaxSide)
    throw Exception("A frame of " + Size(width, height) +
                    " pixels is too large for a TIL file (at most " + Size(kMaxSide, kMaxSide) +
                    ")");
  CheckFramePixelsReadable(first.frame);
  // Up to 65535 x 65535 bytes: more than a 32-bit program can hold in one
  // block, though a 1-bit frame of that size loads.
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  const uint64_t window_frames =
      std::clamp<uint64_t>(kPackWindowBytes / std::max<uint64_t>(pixels, 1), 1,
                           std::max<size_t>(frames.size() - 1, 1));
  if (pixels > SIZE_MAX / window_frames) throw EOutOfMemory();
  std::vector<uint8_t> window;
  try {
    window.resize(static_cast<size_t>(pixels * window_frames));
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
  FrameToIndices(first.frame, palette, [&] { return first.replaced.Frame(0, width, height); },
                 window.data());
  CurrentFile = target;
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
  for (int i = 1; i < workers; ++i) readers.push_back(std::make_unique<FrameReader>(target));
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
                             window.data() + j * pixels);
          } catch (...) {
            failure.Record(start + j, dir + frames[start + j]);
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
      CurrentFile = failure.File();
      failure.Rethrow();
    }
    start += count;
  }
  // The frames' memory goes back before the file is put in place, so that
  // what the replace itself needs is there whatever the workers held.
  readers.clear();
  std::vector<uint8_t>().swap(window);
  writer.Commit();
}
