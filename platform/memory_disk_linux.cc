/*
 * Supplies the real Linux descriptors behind MemoryDisk's handles.
 */
#include <fcntl.h>

#include "platform/memory_disk.h"

// O_CLOEXEC keeps programs started by exec from inheriting the descriptor.
NativeHandle OpenNullDevice() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
