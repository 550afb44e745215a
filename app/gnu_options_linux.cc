#include <iterator>

#include "app/gnu_options.h"
#include "app/run_modes.h"
#include "app/thumbnail_mode.h"
#include "platform/message_box.h"

namespace {
constexpr OptionDefinition kOptions[] = {
    // clang-format off
    {"help", 'h', false},
    {"version", '\0', false},
    {"gif", '\0', false},
    {"delay", '\0', true},
    {"reshape", '\0', false},
    // clang-format on
};

// The name GNU tools put before their complaints; the installed program is
// always "quorvel".
constexpr const char* kProgramName = "quorvel";

int Answer(const std::string& text, uint32_t icon) {
  // Printed even when dialogs are asked for: the question came from a
  // terminal.
  return PrintMessageBox(nullptr, text, kBoxCaption, icon) == kIdOk ? kExitSuccess : kExitFailure;
}
}  // namespace

std::span<const OptionDefinition> ProgramOptions() { return kOptions; }

OptionOutcome ApplyCommandLineOptions(const ProgramRun& /*run*/,
                                      const std::vector<std::string>& arguments) {
  ParsedOptions parsed = ParseGnuOptions(arguments, kOptions);
  // As getopt reads them: an option before a refused one is still answered.
  for (const GivenOption& option : parsed.options) {
    if (option.name == "help")
      return {Answer(UsageText() + ThumbnailHelpText(), kMbIconInformation), {}, {}};
    if (option.name == "version") {
      const std::string usage = UsageText();
      return {Answer(usage.substr(0, usage.find('\r')), kMbIconInformation), {}, {}};
    }
  }
  if (!parsed.error.empty()) {
    const std::string text = std::string(kProgramName) + ": " + parsed.error + "\r\nTry '" +
                             kProgramName + " --help' for more information.";
    Answer(text, kMbIconError);
    return {kExitUsageError, {}, {}};
  }
  return {std::nullopt, std::move(parsed.options), std::move(parsed.operands)};
}
