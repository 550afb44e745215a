#include "platform/message_box.h"

#include <cstdio>

#include "platform/box_text.h"

namespace {
// The box's text on the terminal: CR LF shown as a line break, and one line
// break after the text. False when the text could not be written whole.
bool WriteBoxText(FILE* out, const std::string& text) {
  const std::string shown = BoxTextWithLineFeeds(text) + '\n';
  const bool written = std::fwrite(shown.data(), 1, shown.size(), out) == shown.size();
  return std::fflush(out) == 0 && written;
}
}  // namespace

int PrintMessageBox(void* /*owner*/, const std::string& text, const std::string& /*caption*/,
                    uint32_t flags) {
  // A text that cannot be written is a box that could not be shown.
  FILE* out = IsErrorBox(flags) ? stderr : stdout;
  return WriteBoxText(out, text) ? kIdOk : 0;
}
