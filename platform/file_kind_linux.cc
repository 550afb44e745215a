/*
 * Asks stat, so a dangling link gives false just as a missing name does.
 */
#include <sys/stat.h>

#include "platform/file_kind.h"

bool OsNamesIrregularFile(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}
