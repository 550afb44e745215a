#include "platform/exceptions.h"

#include "platform/os_error.h"
#include "platform/paths.h"

#include <cstring>

void RaiseAssertionFailed(const char* file, int line) {
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  throw EAssertionFailed("Assertion failure (" + std::string(base) + ", line " +
                         std::to_string(line) + ")");
}

void RaiseCreateError(const std::string& file_name, uint32_t code) {
  throw EFCreateError("Cannot create file \"" + ExpandFileName(file_name) + "\". " +
                      SysErrorMessage(code));
}

void RaiseOpenError(const std::string& file_name, uint32_t code) {
  throw EFOpenError("Cannot open file \"" + ExpandFileName(file_name) + "\". " +
                    SysErrorMessage(code));
}
