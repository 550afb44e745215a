// The text of a message box as a terminal or a dialog shows it.
#pragma once

#include <string>

// The box's lines joined by line feeds: every CR LF of the text becomes one
// line feed; a lone CR or LF stays as it is.
std::string BoxTextWithLineFeeds(const std::string& text);
