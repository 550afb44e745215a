#include "app/gnu_options.h"

#include "app/run_modes.h"
#include "app/thumbnail_mode.h"
#include "platform/message_box.h"

std::optional<int> AnswerGnuOption(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  const std::string& first = arguments[0];
  std::string answer;
  if (first == "--help" || first == "-h") {
    // The usage box, printed even when dialogs are asked for: the question
    // came from a terminal.
    answer = UsageText() + ThumbnailHelpText();
  } else if (first == "--version") {
    const std::string usage = UsageText();
    answer = usage.substr(0, usage.find('\r'));
  } else {
    return std::nullopt;
  }
  return PrintMessageBox(nullptr, answer, kBoxCaption, kMbIconInformation) == kIdOk
             ? kExitSuccess
             : kExitFailure;
}
