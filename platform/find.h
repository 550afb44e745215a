// The platform's directory search, in the terms of FindFirstFileA and
// FindNextFileA: find_windows.cc calls them; find_linux.cc reads the mask's
// folder with opendir/readdir and matches the last component with the
// matcher below (find_mask.cc), which the disk in memory uses too.
#pragma once

#include <cstdint>
#include <string>

// One directory entry: its attribute word (0x10 for a folder) and name.
// Where the system's code page cannot carry the name exactly (Windows),
// altered_name holds it in UTF-8, and name is a stand-in that opens no file.
struct OsFindData {
  uint32_t attributes = 0;
  std::string name;
  std::string altered_name;
};

// Whether a search can meet names that the program's strings cannot carry
// (Windows: names beyond the ANSI code page). Linux names are bytes.
#ifdef _WIN32
constexpr bool kSearchesCanAlterNames = true;
#else
constexpr bool kSearchesCanAlterNames = false;
#endif

// An open search, or none.
#ifdef _WIN32
using OsFindHandle = void*;
#else
struct OsDirSearch;
using OsFindHandle = OsDirSearch*;
#endif
extern const OsFindHandle kInvalidFindHandle;

// Starts a search over the mask and fills the first matching entry. Returns
// kInvalidFindHandle with the last OS error set when nothing matched or the
// search failed.
OsFindHandle OsFindFirst(const std::string& mask, OsFindData& data);
// The next matching entry; false with the last OS error set at the end
// (ERROR_NO_MORE_FILES / 0) or on failure.
bool OsFindNext(OsFindHandle handle, OsFindData& data);
void OsFindClose(OsFindHandle handle);

// The "nothing (more) found" codes that end a search quietly.
bool IsQuietFindError(uint32_t code);
// The code a search ends with once every entry is handed out: 0 on Linux,
// ERROR_NO_MORE_FILES on Windows.
extern const uint32_t kOsSearchEnded;
// The code for a mask with a wildcard in its folder part: EINVAL,
// ERROR_INVALID_NAME.
extern const uint32_t kOsBadMask;

// Matching a name against a mask's last component (find_mask.cc): '*' is
// any run of characters, '?' one character (one UTF-8 sequence), every
// other character itself without regard to case, for letters beyond ASCII
// too: both sides are compared in upper case, as the Windows search does.
// Bytes that are no UTF-8 compare as themselves. No other pattern syntax
// exists: "[", "\" and ":" are ordinary characters.
//
// A name's characters, each folded to upper case, ready to be matched.
std::u32string FoldedForSearch(const std::string& name);
// Whether a folded name matches a folded mask.
bool SearchMatches(const std::u32string& folded_mask, const std::u32string& folded_name);
// Whether a wildcard comes before `end` in the string.
bool HasSearchWildcard(const std::string& s, size_t end);
// The system's upper case of a character beyond ASCII: the C.UTF-8
// locale's on Linux (the character itself where that locale is missing),
// CharUpperW's on Windows.
char32_t OsUpperCase(char32_t c);
