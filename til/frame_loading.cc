#include "til/frame_loading.h"

#include <algorithm>
#include <vector>

#include "lib/MzGraphics.h"
#include "platform/bitmap.h"
#include "platform/disk.h"
#include "platform/disk_read_stream.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/streams.h"

namespace {
// Frame files up to this size are read whole with one read and loaded from
// memory: for the small frames of a sprite set, the loader's many small
// reads would cost more than the copy. Larger ones are read by the loader
// straight from the file into the bitmap.
constexpr int64_t kWholeReadLimit = int64_t{1} << 20;

[[noreturn]] void RaiseNotAFrameFile(const std::string& file_name) {
  throw Exception("The frame file " + file_name + " is not a regular file");
}
}  // namespace

namespace {
// The SHA-256 of the open file's `size` bytes, read again from its start.
Sha256Digest DigestOpenFile(Disk& disk, NativeHandle file, int64_t size) {
  std::vector<uint8_t> piece(256 * 1024);
  Sha256 hash;
  for (uint64_t at = 0; at < static_cast<uint64_t>(size);) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    const int64_t got = disk.ReadAt(file, piece.data(), want, at);
    if (got != static_cast<int64_t>(want)) throw EReadError();
    hash.Update(piece.data(), want);
    at += want;
  }
  return hash.Final();
}
}  // namespace

void LoadFrame(Disk& disk, const std::string& name, const std::string& file_name,
               TMemoryStream& memory, TBitmap& frame, Sha256Digest* digest) {
  int64_t size = 0;
  bool regular = false;
  FileHandle file(disk.OpenToRead(name, kFileAttributeNormal, &size, &regular));
  if (!file.Valid()) {
    const uint32_t code = LastOSError();
    if (disk.NamesIrregularFile(name)) RaiseNotAFrameFile(file_name);
    RaiseOpenError(name, code);
  }
  if (!regular) RaiseNotAFrameFile(file_name);
  // Nothing of a bitmap: what an unpack stopped before its first write
  // leaves, or a disk that failed.
  if (size == 0)
    throw Exception("The frame file " + file_name + " has 0 bytes: it is not a bitmap");
  if (size > kWholeReadLimit) {
    DiskReadStream stream(disk, file.Get(), size);
    LoadBitmapFromStream(stream, &frame, TBitmapUse::Frame);
    if (digest) *digest = DigestOpenFile(disk, file.Get(), size);
    return;
  }
  memory.SetSize(size);
  if (size && disk.Read(file.Get(), memory.Memory(), static_cast<size_t>(size)) != size)
    throw EReadError();
  if (digest) *digest = Sha256Of(memory.Memory(), static_cast<size_t>(size));
  LoadBitmapFromStream(memory, &frame, TBitmapUse::Frame);
}
