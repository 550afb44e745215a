// Tells single bytes, lead bytes and trail bytes of a double-byte string
// apart, given the code page's lead-byte test. The Windows ByteType uses it
// with the system's test; tests use it with a fixed code page.
#pragma once

#include <string>

#include "platform/os.h"

using TLeadByteTest = bool (*)(unsigned char c);

// The type of the byte at a 1-based index; indexes outside the string count
// as single bytes, and so does a lead byte that ends the string.
TMbcsByteType ByteTypeWith(const std::string& s, int index, TLeadByteTest is_lead);
