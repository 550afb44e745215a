/*
 * Trims the end of a text, one byte at a time.
 */
#include "platform/os_error.h"

std::string WithoutTrailingBlanksAndStops(std::string text) {
  while (!text.empty()) {
    // Unsigned, so that bytes from 0x80 up do not count as blanks.
    const unsigned char c = static_cast<unsigned char>(text.back());
    if (c > ' ' && c != '.') break;
    text.pop_back();
  }
  return text;
}
