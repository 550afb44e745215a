/*
 * Counts both a full device and an exceeded quota as full.
 */
#include <errno.h>

#include "platform/disk.h"

bool IsDiskFullError(uint32_t code) { return code == ENOSPC || code == EDQUOT; }
