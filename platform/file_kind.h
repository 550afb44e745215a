// What kind of file a handle or a name holds.
#pragma once

#include <string>

#include "platform/file.h"

// True when the handle holds a regular file (on disk), not a named pipe, a
// device or a socket; false, too, when the system cannot say.
bool OsIsRegularFile(NativeHandle handle);

// True when the name (links followed) exists and is something other than a
// regular file: a folder, a named pipe, a device or a socket. Used to say
// why such a name could not be opened as a file.
bool OsNamesIrregularFile(const std::string& name);
