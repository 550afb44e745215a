// The process's use of the system's memory.
#pragma once

// Makes every large block (a worker's buffers, a frame surface) come from
// the system on its own and go back to it as soon as it is freed, so that
// the memory a run holds is the memory its buffers need at that moment:
// workers that give their buffers up for another's never leave them behind
// in the allocator. For runs of several workers only: a single thread
// reuses what it freed, and mapping each block afresh would cost it the
// page faults of new memory.
void ReturnLargeBlocksOnRelease();
