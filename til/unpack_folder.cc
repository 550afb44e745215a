#include "til/unpack_folder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lib/MzFindFile.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/file_replace.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "til/frame_indices.h"
#include "til/frame_loading.h"
#include "til/frame_names.h"
#include "til/frame_writer.h"
#include "til/frame_order.h"

namespace {
// A frame file is compared a piece of this size at a time.
constexpr size_t kCompareBytes = 64 * 1024;

// What the mark holds, for whoever opens it.
constexpr const char kMarkText[] =
    "Quorvel is unpacking into this folder, or was stopped while it did.\n"
    "Unpack the TIL file again to finish; until then the folder cannot be packed.\n";

constexpr const char* kWhatToDo = ": pack the folder first, or remove it to unpack afresh";
// Where the TIL file is no longer the one the folder came from, a pack would
// replace the newer file.
constexpr const char* kChangedWhatToDo =
    " changed since the folder was unpacked: pack the folder into a new file name, or move the "
    "edited frames aside to unpack afresh";

// Names compare as the file system compares them: without regard to case
// on Windows.
bool SameName(const std::string& a, const std::string& b) {
  if (kPathDelimiter != '\\') return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Reads up to `count` bytes; the count read, short only at the end of the
// file. A failed read raises the system's error.
size_t ReadSome(Disk& disk, NativeHandle file, uint8_t* into, size_t count) {
  const int64_t got = disk.Read(file, into, count);
  if (got < 0) RaiseLastOSErrorAt();
  return static_cast<size_t>(got);
}
}  // namespace

bool UnpackFolder::AnyPresent() const {
  return std::find(present.begin(), present.end(), true) != present.end();
}

UnpackFolder SurveyUnpackFolder(Disk& disk, const std::string& dir, uint32_t count) {
  UnpackFolder folder;
  folder.unfinished = disk.Status(dir + kUnfinishedMarkName) != OsNameKind::kNone;
  folder.present.assign(count, false);
  TMzFindFile search(disk, dir + "*");
  while (search.FindAttributes(0, 0)) {
    const std::string name = FileNameOnly(search.FileName());
    const int64_t k = FrameNumberOfName(name);
    if (k < 0) continue;
    const auto number = static_cast<uint32_t>(std::min<int64_t>(k, UINT32_MAX));
    if (k >= count) {
      folder.beyond.push_back({number, name});
    } else if (SameName(name, FrameFileName(k))) {
      folder.present[number] = true;
    } else {
      folder.foreign.push_back({number, name});
    }
  }
  auto by_number = [](const FoundFrame& a, const FoundFrame& b) {
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  };
  std::sort(folder.beyond.begin(), folder.beyond.end(), by_number);
  std::sort(folder.foreign.begin(), folder.foreign.end(), by_number);
  return folder;
}

namespace {
std::string BeyondText(const std::string& file_name, uint32_t count) {
  return "The frame file \"" + ExpandFileName(file_name) + "\" is beyond the TIL file's " +
         std::to_string(count) + (count == 1 ? " frame" : " frames");
}
}  // namespace

void RaiseEditedFrame(const std::string& file_name) {
  throw EFrameRefusal(
      "The frame file \"" + ExpandFileName(file_name) + "\" differs from the TIL file" + kWhatToDo,
      file_name, false, 0);
}

void RaiseFrameBeyond(const std::string& file_name, uint32_t count) {
  throw EFrameRefusal(BeyondText(file_name, count) + kWhatToDo, file_name, true, count);
}

void EFrameRefusal::RaiseOverChangedTil() const {
  const std::string what = beyond_ ? BeyondText(file_name_, count_) + ", and the TIL file"
                                   : "The frame file \"" + ExpandFileName(file_name_) +
                                         "\" differs from the TIL file, which";
  throw Exception(what + kChangedWhatToDo);
}

bool FramePixelsEqual(Disk& disk, const std::string& name, const FrameLayout& layout,
                      const uint8_t* frame, bool spread, const PaletteColours& palette) {
  if (layout.empty) return false;
  try {
    // The TIL file's frame, rows from the top without padding, as a pack
    // gives its indices.
    const size_t width = layout.width, height = layout.height;
    const size_t row = spread ? layout.stride : width;
    std::vector<uint8_t> til(width * height), read(width * height);
    for (size_t y = 0; y < height; ++y) std::memcpy(&til[y * width], frame + y * row, width);
    TMemoryStream memory;
    TBitmap bitmap;
    LoadFrame(disk, name, FileNameOnly(name), memory, bitmap);
    if (bitmap.Width() != static_cast<int>(width) || bitmap.Height() != static_cast<int>(height))
      return false;
    CheckFramePixelsReadable(bitmap);
    FrameToIndices(
        bitmap, palette, [&]() -> const uint8_t* { return til.data(); }, read.data());
    return read == til;
  } catch (const Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {
// Compares an open regular file of `size` bytes with the frame.
FrameFileMatch CompareOpenFile(Disk& disk, NativeHandle file, int64_t size,
                               const FrameLayout& layout, const uint8_t* frame, bool spread,
                               WorkerBuffers& buffers) {
  if (layout.empty) return size == 0 ? FrameFileMatch::kSame : FrameFileMatch::kDiffers;
  const uint64_t expected = layout.head.size + layout.StoredSize();
  if (size < 0 || static_cast<uint64_t>(size) != expected) return FrameFileMatch::kDiffers;
  // The file's bytes against the head and the rows in file order, a piece
  // of the file at a time.
  const size_t count = FramePieces(layout, frame, spread, buffers);
  OsWritePiece* pieces = buffers.pieces.data();
  pieces[0] = {layout.head.bytes.data(), layout.head.size};
  if (buffers.compared.size() < kCompareBytes)
    buffers.compared.resize(static_cast<size_t>(std::min<uint64_t>(kCompareBytes, expected)));
  std::vector<uint8_t>& chunk = buffers.compared;
  size_t piece = 0, in_piece = 0;
  for (uint64_t left = expected; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    if (ReadSome(disk, file, chunk.data(), want) != want) return FrameFileMatch::kDiffers;
    left -= want;
    for (size_t at = 0; at < want;) {
      while (piece < count && in_piece == pieces[piece].size) {
        ++piece;
        in_piece = 0;
      }
      if (piece == count) return FrameFileMatch::kDiffers;
      const size_t n = std::min(want - at, pieces[piece].size - in_piece);
      if (std::memcmp(chunk.data() + at, static_cast<const uint8_t*>(pieces[piece].data) + in_piece,
                      n) != 0)
        return FrameFileMatch::kDiffers;
      at += n;
      in_piece += n;
    }
  }
  return FrameFileMatch::kSame;
}
}  // namespace

FrameFileMatch CompareFrameFile(Disk& disk, const FrameLayout& layout, const uint8_t* frame,
                                bool spread, WorkerBuffers& buffers, const std::string& name) {
  int64_t size = 0;
  bool regular = false;
  FileHandle file(disk.OpenToRead(name, kFileFlagOpenReparsePoint, &size, &regular));
  if (file.Valid()) {
    if (!regular) return FrameFileMatch::kNotRegular;
    return CompareOpenFile(disk, file.Get(), size, layout, frame, spread, buffers);
  }
  const uint32_t code = LastOSError();
  const OsLinkRefusal link = OsLinkRefusalOf(code);
  if (link == OsLinkRefusal::kHardLink) {
    // A file with other names is only read: one that holds the frame stays
    // as it is (a copy of the folder made of hard links); any other would
    // have to be written, which would change the other names' file.
    FileHandle linked(disk.OpenToRead(name, kFileAttributeNormal, &size, &regular));
    if (linked.Valid() && regular &&
        CompareOpenFile(disk, linked.Get(), size, layout, frame, spread, buffers) ==
            FrameFileMatch::kSame)
      return FrameFileMatch::kSame;
  }
  if (link != OsLinkRefusal::kNone) RaiseFrameFileError(name, code);
  if (disk.NamesIrregularFile(name)) return FrameFileMatch::kNotRegular;
  if (disk.Status(name) == OsNameKind::kNone) return FrameFileMatch::kAbsent;
  RaiseFrameFileError(name, code, true);
}

void MarkUnfinished(Disk& disk, const std::string& dir) {
  const std::string name = dir + kUnfinishedMarkName;
  FileHandle mark(disk.Create(name, OsCreation::kNew));
  if (!mark.Valid()) RaiseCreateError(name, LastOSError());
  // A mark that is not surely on the disk goes again: no frame has changed.
  auto give_up = [&](bool disk_full) {
    const uint32_t code = LastOSError();
    (void)CloseOutput(disk, mark);
    disk.Remove(name);
    if (disk_full || IsDiskFullError(code)) throw EWriteError();
    SetLastOSError(code);
    RaiseLastOSErrorAt();
  };
  const OsWritePiece text{kMarkText, sizeof kMarkText - 1};
  const int64_t written = disk.Write(mark.Get(), &text, 1);
  if (written != static_cast<int64_t>(text.size)) give_up(written >= 0);
  // The mark is on the disk before the first frame changes: a power failure
  // cannot keep frames written after it and lose the mark.
  if (!disk.Flush(mark.Get())) give_up(false);
  if (!CloseOutput(disk, mark)) give_up(false);
  if (!disk.FlushFolder(dir)) give_up(false);
}

void ClearUnfinished(Disk& disk, const std::string& dir) {
  if (!disk.Remove(dir + kUnfinishedMarkName)) RaiseLastOSErrorAt();
}
