// Double-byte text: telling single bytes, lead bytes and trail bytes of a
// string in the system's multi-byte character set apart.
// byte_type_windows.cc asks the system's code page; byte_type_linux.cc has
// UTF-8; byte_type.cc walks a string with a given lead-byte test.
#pragma once

#include <string>

// What the byte at one index of a string is.
enum class TMbcsByteType { mbSingleByte, mbLeadByte, mbTrailByte };

// Classifies the byte at a 1-based index of a string in the system's
// multi-byte character set. On Linux (UTF-8) every byte is reported single,
// since no byte of a multi-byte UTF-8 character can be a path delimiter.
TMbcsByteType ByteType(const std::string& s, int index);

// Tells whether a byte starts a double-byte character in some code page.
using TLeadByteTest = bool (*)(unsigned char c);

// ByteType with a given code page's lead-byte test: the Windows ByteType uses
// it with the system's test; tests use it with a fixed code page. Indexes
// outside the string count as single bytes, and so does a lead byte that
// ends the string.
TMbcsByteType ByteTypeWith(const std::string& s, int index, TLeadByteTest is_lead);
