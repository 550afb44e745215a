// Message boxes: the platform shows them (a modal box on Windows, terminal
// output on Linux).
#include "lib/MzSysUtils.h"
#include "platform/message_box.h"

int ShowMessageBox(void* owner, const std::string& text, const std::string& caption,
                   uint32_t flags) {
  return SystemMessageBox(owner, text, caption, flags);
}
