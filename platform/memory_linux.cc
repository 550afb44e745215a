#include "platform/memory.h"

#include <malloc.h>

namespace {
// Blocks from this size on are mapped on their own: a worker's read block
// and anything larger.
constexpr int kLargeBlockBytes = 256 * 1024;
}  // namespace

void ReturnLargeBlocksOnRelease() {
#ifdef __GLIBC__
  // glibc raises its mapping threshold to the size of each large block freed,
  // after which blocks of that size come from the heap and stay there when
  // freed; a fixed threshold keeps them mapped.
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}
