#include "til/til_source.h"

#include <cstring>

#include "platform/exceptions.h"

void TilBytesSource::ReadAt(void* buffer, size_t count, uint64_t offset) const {
  if (offset > bytes_.size() || count > bytes_.size() - offset)
    throw EReadError();  // the callers check the size first; never reached
  if (count) std::memcpy(buffer, bytes_.data() + offset, count);
}
