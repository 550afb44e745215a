/*
 * Asks Win32 for the path, with a buffer that doubles until the name fits.
 */
#include <windows.h>

#include <vector>

#include "platform/executable.h"

std::string ExecutableFileName() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    // A count that fills the buffer means a cut name: 261 bytes then become 522.
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}
