// Opening a file with every argument CreateFileA takes. Windows passes the
// security attributes and the template on; Linux has neither and ignores them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

NativeHandle OsCreateFileWith(const std::string& name, uint32_t access, uint32_t share,
                              void* security, uint32_t disposition, uint32_t flags,
                              NativeHandle template_file);
