/*
 * Copies ranges out of bytes in memory, and reads the header through any TilSource.
 */
#include "til/til_source.h"

#include <cstring>

#include "platform/exceptions.h"

void TilBytesSource::ReadAt(void* buffer, size_t count, uint64_t offset) const {
  // Once offset is known to be within the size, the subtraction cannot wrap, whereas offset +
  // count could.
  if (offset > bytes_.size() || count > bytes_.size() - offset)
    throw EReadError();  // the callers check the size first; never reached
  if (count) std::memcpy(buffer, bytes_.data() + offset, count);
}

TilHeader ReadSourceHeader(const TilSource& source) {
  uint8_t bytes[kTilHeaderSize] = {};
  const uint64_t size = source.Size();
  // Passing the real size makes ReadTilHeader raise, with that size in its message.
  if (size < kTilHeaderSize) return ReadTilHeader(bytes, static_cast<size_t>(size));
  source.ReadAt(bytes, kTilHeaderSize, 0);
  return ReadTilHeader(bytes, kTilHeaderSize);
}
