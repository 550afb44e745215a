// The names a pack goes by: a ".cadres" folder, spelled with or without
// trailing delimiters and "." components, and the TIL file it packs into.
#pragma once

#include <string>

// The suffix of a folder that unpack writes and pack reads.
extern const char* const kPackFolderSuffix;

// The folder's name without trailing delimiters and trailing "." components:
// "a.cadres//" and "a.cadres/." are "a.cadres".
std::string BareFolderName(const std::string& folder);

// True when the name, without trailing delimiters and "." components, ends
// in ".cadres" in any case, with a name of its own before it.
bool IsPackFolderName(const std::string& folder);

// The TIL file a folder packs into when no other is named: the folder's
// name less ".cadres", beside it.
std::string PackTargetName(const std::string& folder);
