// What kind of file a name holds.
#pragma once

#include <string>

// True when the name (links followed) exists and is something other than a
// regular file: a folder, a named pipe, a device or a socket. Used to say
// why such a name could not be opened as a file.
bool OsNamesIrregularFile(const std::string& name);
