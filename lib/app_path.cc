// AppPath: the folder of the executable's real file, which holds the palette
// image. Filled while static objects are initialised, so before main runs.
#include "lib/MzSysUtils.h"
#include "platform/executable.h"

std::string AppPath = FileFolder(ExecutableFileName());
