#include <windows.h>

#include "app/self_copy.h"
#include "lib/MzSysUtils.h"
#include "platform/executable.h"
#include "platform/file.h"

const char* const kSelfCopyName = "Quorvel.exe";

namespace {
// True when both names lead to one file: the same volume and the same file
// index, whatever the names' spelling, case or links. A target that cannot
// be opened is no proof of anything; the copy then goes ahead and reports
// what fails.
bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::string* names[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    // No access rights are asked for: the running program's own file is
    // open for execution and shares no writing.
    FileHandle file(::CreateFileA(names[i]->c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info[i])) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}
}  // namespace

// Started from its own folder, the program would copy its file onto itself,
// which Windows refuses (a sharing violation): there is nothing to copy.
void CopySelfToCurrentFolder() {
  const std::string source = ExecutableFileName();
  if (SameFile(source, kSelfCopyName)) return;
  if (!::CopyFileA(source.c_str(), kSelfCopyName, FALSE)) RaiseLastOSErrorAt();
}
