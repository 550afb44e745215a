// The running executable's own file.
#pragma once

#include <string>

// The full name of the running executable's own file; empty when the system
// cannot tell it.
std::string ExecutableFileName();
