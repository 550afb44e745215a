#include <windows.h>

#include "app/self_copy.h"
#include "lib/MzSysUtils.h"
#include "platform/executable.h"

const char* const kSelfCopyName = "Quorvel.exe";

void CopySelfToCurrentFolder() {
  const std::string source = ExecutableFileName();
  if (!::CopyFileA(source.c_str(), kSelfCopyName, FALSE)) RaiseLastOSErrorAt();
}
