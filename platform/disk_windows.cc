/*
 * Recognises a full disk from either of two Windows error codes.
 */
#include <windows.h>

#include "platform/disk.h"

bool IsDiskFullError(uint32_t code) {
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}
