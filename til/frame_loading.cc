#include "til/frame_loading.h"

#include "lib/MzGraphics.h"
#include "platform/bitmap.h"
#include "platform/disk.h"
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

// A frame file open on the disk, read as a stream: the loader reads it
// where it was opened, never by its name again. A read that fails delivers
// nothing, as a file stream's does; nothing is written.
class DiskReadStream : public TStream {
 public:
  DiskReadStream(Disk& disk, NativeHandle handle, int64_t size)
      : disk_(disk), handle_(handle), size_(size) {}
  int64_t GetSize() override { return size_; }
  void SetSize(int64_t) override { throw EWriteError(); }
  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    const int64_t n =
        disk_.ReadAt(handle_, buffer, static_cast<size_t>(count), static_cast<uint64_t>(position_));
    if (n <= 0) return 0;
    position_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, int origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
    if (offset < -base) return -1;  // before the start: the position stays
    position_ = base + offset;
    return position_;
  }

 private:
  Disk& disk_;
  NativeHandle handle_;
  int64_t size_;
  int64_t position_ = 0;
};

}  // namespace

void LoadFrame(Disk& disk, const std::string& name, const std::string& file_name,
               TMemoryStream& memory, TBitmap& frame) {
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
    return;
  }
  memory.SetSize(size);
  if (size && disk.Read(file.Get(), memory.Memory(), static_cast<size_t>(size)) != size)
    throw EReadError();
  LoadBitmapFromStream(memory, &frame, TBitmapUse::Frame);
}
