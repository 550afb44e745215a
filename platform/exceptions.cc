#include "platform/exceptions.h"

#include <cstring>

void RaiseAssertionFailed(const char* file, int line) {
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  throw EAssertionFailed("Assertion failure (" + std::string(base) + ", line " +
                         std::to_string(line) + ")");
}
