#include <optional>

#include "platform/dialog_linux.h"
#include "platform/message_box.h"

// A desktop dialog when the environment asks for one and a dialog program
// can be started; otherwise the text on the terminal, which a program run
// from a terminal shows.
int SystemMessageBox(void* owner, const std::string& text, const std::string& caption,
                     uint32_t flags) {
  if (DialogsRequested()) {
    if (const std::optional<int> result = ShowDialog(text, caption, flags)) return *result;
  }
  return PrintMessageBox(owner, text, caption, flags);
}
