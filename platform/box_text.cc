/*
 * Copies the text byte by byte, leaving out a CR directly before an LF, so CR CR LF becomes CR LF.
 */
#include "platform/box_text.h"

std::string BoxTextWithLineFeeds(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown += text[i];
  }
  return shown;
}
