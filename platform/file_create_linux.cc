#include "platform/file_create.h"

// No security descriptors or template files on Linux: new files take mode
// 0666 under the umask, as OsCreateFile gives them.
NativeHandle OsCreateFileWith(const std::string& name, uint32_t access, uint32_t share,
                              void* /*security*/, uint32_t disposition, uint32_t flags,
                              NativeHandle /*template_file*/) {
  return OsCreateFile(name, access, share, disposition, flags);
}
