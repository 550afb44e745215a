#include "til/til_source.h"

#include <cstring>

#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/exceptions.h"

TilFileSource::TilFileSource(Disk& disk, const std::string& file_name) : disk_(disk) {
  int64_t size = 0;
  handle_ = disk_.OpenToRead(file_name, kFileAttributeNormal | kFileFlagSequentialScan, &size);
  if (handle_ == kInvalidHandle) RaiseLastOSErrorAt();
  size_ = static_cast<uint64_t>(size);
}

// Nothing read is lost when the close of a reader fails: there is nothing to
// report.
TilFileSource::~TilFileSource() { static_cast<void>(disk_.Close(handle_)); }

void TilFileSource::ReadAt(void* buffer, size_t count, uint64_t offset) const {
  if (count == 0) return;
  RaiseUnlessWholeRead(disk_.ReadAt(handle_, buffer, count, offset), count);
}

void TilBytesSource::ReadAt(void* buffer, size_t count, uint64_t offset) const {
  if (offset > bytes_.size() || count > bytes_.size() - offset)
    throw EReadError();  // the callers check the size first; never reached
  if (count) std::memcpy(buffer, bytes_.data() + offset, count);
}

TilHeader ReadSourceHeader(const TilSource& source) {
  uint8_t bytes[kTilHeaderSize] = {};
  const uint64_t size = source.Size();
  if (size < kTilHeaderSize) return ReadTilHeader(bytes, static_cast<size_t>(size));
  source.ReadAt(bytes, kTilHeaderSize, 0);
  return ReadTilHeader(bytes, kTilHeaderSize);
}
