// Path names and folders as the system sees them: the delimiters, the
// absolute form of a name, and one folder's existence and creation.
// paths_linux.cc follows POSIX; paths_windows.cc calls Win32.
#pragma once

#include <string>

// Path delimiters: the characters that split a path into folder and name,
// the characters that count as a trailing delimiter, and the one appended.
// Linux: "/" for all three. Windows: "\/:", "\/" and "\".
extern const char* const kSplitDelimiters;
extern const char* const kTrailingDelimiters;
extern const char kPathDelimiter;

// The folder part of a name, with its delimiter: "./" for a name that has
// none ("a.til"), "/" for one in the root ("/a.til").
std::string FolderPartOf(const std::string& name);

// The absolute form of a name, resolved against the current folder, with "."
// and ".." components resolved. Nothing on disk is consulted beyond the
// current folder.
std::string ExpandFileName(const std::string& name);

// True when Windows would change the name before it reaches a file: a part
// of it (not a mask's wildcard part) ends in a dot or a space, which Windows
// drops ("t1.til." opens "t1.til"). Names written "\\?\..." reach the file
// as they are, and Linux changes no name.
bool SystemChangesName(const std::string& name);
// Refuses such a name with an Exception that names it.
void RefuseNameTheSystemChanges(const std::string& name);

// True when the name exists and is a folder (symbolic links followed).
bool DirectoryExists(const std::string& name);

// Creates one folder; false (with the last OS error set) on failure.
bool CreateDir(const std::string& name);
