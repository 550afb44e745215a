// The thread's last operating-system error and the system's text for an
// error code. os_error_linux.cc uses errno, os_error_windows.cc GetLastError.
#pragma once

#include <cstdint>
#include <string>

// The thread's last operating-system error: errno on Linux, GetLastError on
// Windows.
uint32_t LastOSError();
void SetLastOSError(uint32_t code);

// The system's description of an error code, with every trailing blank,
// control character and full stop removed.
std::string SysErrorMessage(uint32_t code);
