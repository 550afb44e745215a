// The path string tools written against an explicit set of delimiter rules,
// so that both the Linux and the Windows conventions (and a double-byte code
// page) can be exercised on any build. MzSysUtils binds them to the running
// platform's rules.
#pragma once

#include <string>

#include "platform/byte_type.h"

// Classifies the byte at a 1-based index, as the platform's ByteType does.
using TByteTypeFn = TMbcsByteType (*)(const std::string& s, int index);

// Which bytes delimit a path, which one is appended, and how multi-byte
// characters are told apart.
struct TPathRules {
  const char* split_delimiters;     // end the folder part ("\/:" on Windows)
  const char* trailing_delimiters;  // count as a trailing delimiter ("\/")
  char appended_delimiter;          // added by WithTrailingDelimiter
  TByteTypeFn byte_type;
};

// The rules of the platform the program runs on.
TPathRules PlatformPathRules();

// 1-based position of the last byte of the path that is one of the
// delimiters and a character of its own; 0 when there is none.
int LastDelimiter(const TPathRules& rules, const char* delimiters, const std::string& path);

std::string FileFolderBy(const TPathRules& rules, const std::string& path);
std::string FileNameOnlyBy(const TPathRules& rules, const std::string& path);
bool IsPathDelimiterAtBy(const TPathRules& rules, const std::string& path, int index);
std::string WithTrailingDelimiterBy(const TPathRules& rules, const std::string& path);
std::string WithoutTrailingDelimiterBy(const TPathRules& rules, const std::string& path);
