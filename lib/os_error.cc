// Turns the thread's last operating-system error into EOSError.
#include <cstdio>

#include "lib/MzSysUtils.h"
#include "platform/exceptions.h"
#include "platform/os_error.h"

// EOSError has no place for the code location; nothing shows it, so the
// location only documents the call.
void RaiseLastOSErrorAt(const std::source_location& /*where*/) {
  // Read first: anything called before this could change the last error.
  const uint32_t code = LastOSError();
  if (code == 0) throw EOSError("A call to an OS function failed", 0);
  // "%d": the code as the signed 32-bit number the format shows.
  char head[48];
  std::snprintf(head, sizeof head, "System Error.  Code: %d.\r\n",
                static_cast<int>(static_cast<int32_t>(code)));
  throw EOSError(head + SysErrorMessage(code), code);
}
