/*
 * Opens the NUL device for reading; CreateFileW fails with INVALID_HANDLE_VALUE, not null, hence
 * the mapping to kInvalidHandle.
 */
#include <windows.h>

#include "platform/memory_disk.h"

NativeHandle OpenNullDevice() {
  const HANDLE handle = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  return handle == INVALID_HANDLE_VALUE ? kInvalidHandle : handle;
}
