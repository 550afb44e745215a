#include <windows.h>

#include <algorithm>

#include "platform/file.h"

const NativeHandle kInvalidHandle = INVALID_HANDLE_VALUE;

NativeHandle OsCreateFile(const std::string& name, uint32_t access,
                          uint32_t share, uint32_t disposition, uint32_t flags,
                          void* security, NativeHandle template_file) {
  return ::CreateFileA(name.c_str(), access, share,
                       static_cast<LPSECURITY_ATTRIBUTES>(security), disposition, flags,
                       template_file);
}

void OsCloseFile(NativeHandle handle) {
  const DWORD saved = ::GetLastError();  // keep an error being reported
  ::CloseHandle(handle);
  ::SetLastError(saved);
}

int64_t OsFileSize(NativeHandle handle) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

int64_t OsRead(NativeHandle handle, void* buffer, size_t count) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 0x40000000u));
    DWORD got = 0;
    if (!::ReadFile(handle, out + done, chunk, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

int64_t OsWriteGather(NativeHandle handle, const OsWritePiece* pieces,
                      size_t count) {
  // Win32 has no gathered write for ordinary (buffered) files; each piece is
  // one WriteFile call.
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const char* data = static_cast<const char*>(pieces[i].data);
    size_t left = pieces[i].size;
    while (left) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 0x40000000u));
      DWORD put = 0;
      if (!::WriteFile(handle, data, chunk, &put, nullptr))
        return total > 0 && (::GetLastError() == ERROR_DISK_FULL ||
                             ::GetLastError() == ERROR_HANDLE_DISK_FULL)
                   ? total
                   : -1;
      if (put == 0) return total;
      total += put;
      data += put;
      left -= put;
    }
  }
  return total;
}

int64_t OsSeek(NativeHandle handle, int64_t offset, int origin) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  const DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  if (!::SetFilePointerEx(handle, distance, &result, method)) return -1;
  return result.QuadPart;
}

bool OsSetEndOfFile(NativeHandle handle, int64_t size) {
  if (OsSeek(handle, size, 0) < 0) return false;
  return ::SetEndOfFile(handle) != 0;
}
