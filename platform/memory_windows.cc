#include "platform/memory.h"

// The Windows heap maps large blocks on their own and returns them when
// freed.
void ReturnLargeBlocksOnRelease() {}
