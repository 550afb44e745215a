/*
 * Supplies the base stream's seek-based size and all-or-raise calls, then a memory stream over one
 * reallocated block and a file stream over a system handle. Reads and writes start at the current
 * position and advance it by what was moved; the plain calls return a short count, which
 * ReadBuffer and WriteBuffer turn into an exception. The memory stream keeps size_ within
 * capacity_ but lets position_ lie anywhere, so Read and Write check it before touching the block.
 */
#include "platform/streams.h"

#include <cstdlib>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/os_error.h"
#include "platform/paths.h"

// Works for any stream whose Seek returns the resulting position. The position sits at the end for
// a moment, so nothing else may use the stream meanwhile.
int64_t TStream::GetSize() {
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // On a short count the bytes that did arrive are already in buffer and the position has moved
  // past them.
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

// --- TMemoryStream

TMemoryStream::~TMemoryStream() { std::free(data_); }

void TMemoryStream::SetSize(int64_t new_size) {
  if (new_size < 0) new_size = 0;
  if (new_size > capacity_) {
    if (static_cast<uint64_t>(new_size) > SIZE_MAX) throw EOutOfMemory();
    // A failed realloc leaves the old block valid, so data_ is replaced only after the check and
    // the stream keeps its contents.
    void* grown = std::realloc(data_, static_cast<size_t>(new_size));
    if (!grown) throw EOutOfMemory();
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = new_size;
  }
  // Needed even when the block did not grow: bytes cut off by an earlier shrink still lie between
  // size_ and capacity_.
  if (new_size > size_) std::memset(data_ + size_, 0, static_cast<size_t>(new_size - size_));
  size_ = new_size;
  position_ = 0;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
  int64_t n = size_ - position_;
  if (n > count) n = count;
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || position_ < 0) return 0;
  if (position_ > INT64_MAX - count) throw EOutOfMemory();  // no block reaches there
  const int64_t end = position_ + count;
  if (end > size_) {
    const int64_t position = position_;
    if (end > capacity_) {
      // Grow geometrically so that a run of small writes stays linear.
      int64_t want = capacity_ + capacity_ / 2;
      // Half of a small capacity may not be enough: capacity 6 and end 7 give 9, but capacity 2
      // and end 6 would give 3, so end is taken.
      if (want < end) want = end;
      if (static_cast<uint64_t>(want) > SIZE_MAX) throw EOutOfMemory();
      void* grown = std::realloc(data_, static_cast<size_t>(want));
      if (!grown) throw EOutOfMemory();
      data_ = static_cast<uint8_t*>(grown);
      capacity_ = want;
    }
    if (position > size_) std::memset(data_ + size_, 0, static_cast<size_t>(position - size_));
    size_ = end;
  }
  std::memcpy(data_ + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
  // Positions are not clamped; sums that leave the 64-bit range wrap
  // instead of overflowing.
  const auto add = [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
  };
  switch (origin) {
    case soBeginning:
      position_ = offset;
      break;
    case soCurrent:
      position_ = add(position_, offset);
      break;
    case soEnd:
      position_ = add(size_, offset);
      break;
    // An unknown origin leaves the position as it was.
    default:
      break;
  }
  return position_;
}

// --- TFileStream

TFileStream::TFileStream(const std::string& file_name, TFileMode mode) {
  if (mode == fmCreate) {
    handle_ = FileHandle(OsCreateFile(file_name, OsCreation::kFrameFile));
    if (!handle_.Valid()) RaiseCreateError(file_name, LastOSError());
  } else {
    handle_ =
        FileHandle(OsOpenForReading(file_name, kFileShareRead, kFileAttributeNormal, nullptr));
    if (!handle_.Valid()) RaiseOpenError(file_name, LastOSError());
  }
}

int64_t TFileStream::GetSize() {
  const int64_t size = OsFileSize(handle_.Get());
  return size < 0 ? 0 : size;
}

// Unlike the memory stream, which rewinds, this restores the position, pulled back to the new end
// if it lay past it: at 11, a cut to 8 leaves 8.
void TFileStream::SetSize(int64_t new_size) {
  const int64_t position = Seek(0, soCurrent);
  if (!OsSetEndOfFile(handle_.Get(), new_size)) throw EWriteError();
  Seek(position < new_size ? position : new_size, soBeginning);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int64_t n = OsRead(handle_.Get(), buffer, static_cast<size_t>(count));
  // An error looks the same as the end of the file here; ReadBuffer raises on either.
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  OsWritePiece piece{buffer, static_cast<size_t>(count)};
  const int64_t n = OsWriteGather(handle_.Get(), &piece, 1);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int64_t TFileStream::Seek(int64_t offset, int origin) {
  return OsSeek(handle_.Get(), offset, origin);
}
