// Putting a finished file in the place of another: flushing it to the disk,
// renaming, deleting, and asking what a name stands for. file_replace_linux.cc
// maps these onto POSIX calls; file_replace_windows.cc calls Win32.
#pragma once

#include <string>

#include "platform/file.h"

// Writes the file's data through to the disk; false with the last OS error
// set on failure (a write-back error of an earlier write included).
bool OsFlushFile(NativeHandle handle);

// Gives a file a new name in the same file system, replacing a file that
// already has it; false with the last OS error set on failure.
bool OsRenameFile(const std::string& from, const std::string& to);

// Removes a file (not a folder); false with the last OS error set on failure.
bool OsDeleteFile(const std::string& name);

// What a name stands for, symbolic links followed.
enum class OsNameKind { kNone, kFile, kFolder };
OsNameKind OsKindOfName(const std::string& name);
