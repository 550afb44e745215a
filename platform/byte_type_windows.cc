/*
 * Runs the shared walk from the string's start with the system's ANSI code page as lead-byte test.
 */
#include <windows.h>

#include "platform/byte_type.h"

TMbcsByteType ByteType(const std::string& s, int index) {
  return ByteTypeWith(s, index, [](unsigned char c) { return ::IsDBCSLeadByte(c) != 0; });
}
