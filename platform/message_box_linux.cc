#include "platform/message_box.h"

// No box on Linux: the program is run from a terminal, which shows its text.
int SystemMessageBox(void* owner, const std::string& text, const std::string& caption,
                     uint32_t flags) {
  return PrintMessageBox(owner, text, caption, flags);
}
