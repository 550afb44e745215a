/*
 * Hands its arguments to CreateFileA unchanged, so a failure gives INVALID_HANDLE_VALUE with the
 * reason in GetLastError.
 */
#include <windows.h>

#include "platform/file_create.h"

NativeHandle OsCreateFileWith(const std::string& name, uint32_t access, uint32_t share,
                              void* security, uint32_t disposition, uint32_t flags,
                              NativeHandle template_file) {
  // `security` must be null or point to a SECURITY_ATTRIBUTES: the cast checks nothing.
  return ::CreateFileA(name.c_str(), access, share,
                       static_cast<LPSECURITY_ATTRIBUTES>(security), disposition, flags,
                       template_file);
}
