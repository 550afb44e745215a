// The names the system's wide calls take. The program's names are bytes of
// the ANSI code page; the ANSI calls stop at MAX_PATH characters, and so do
// the wide ones unless the name is absolute and starts with "\\?\".
#pragma once

#include <string>

// The name in UTF-16, as the ANSI calls would convert it; when its absolute
// form is too long for the old limit (a folder's name must leave room for a
// file of 8.3 characters in it), that absolute form with the "\\?\" prefix
// ("\\?\UNC\" for a share), which the system takes at any length.
std::wstring SystemName(const std::string& name);
// The same for a name in UTF-16 already.
std::wstring SystemWideName(const std::wstring& name);

// The absolute form of a wide name (the current folder and drive applied,
// "/" made "\", "." and ".." resolved), at any length; empty on failure.
std::wstring FullWideName(const std::wstring& name);
