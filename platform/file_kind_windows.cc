/*
 * Judges a name by its attribute bits, without opening a handle.
 */
#include <windows.h>

#include "platform/file_kind.h"
#include "platform/system_name_windows.h"

bool OsNamesIrregularFile(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesW(SystemName(name).c_str());
  // The failure value has every bit set and would pass the mask test, so it is ruled out first.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}
