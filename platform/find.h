// The platform's directory search, in the terms of FindFirstFileA and
// FindNextFileA: find_windows.cc calls them; find_linux.cc reads the mask's
// folder with opendir/readdir and matches the last component itself.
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
