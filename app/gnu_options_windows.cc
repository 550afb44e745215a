#include "app/gnu_options.h"
#include "app/run_modes.h"
#include "lib/MzSysUtils.h"
#include "platform/message_box.h"

namespace {
// The ways Windows programs are asked for help.
bool IsHelpRequest(const std::string& argument) {
  return argument == "/?" || argument == "-?" || argument == "-h" || argument == "/h" ||
         argument == "-H" || argument == "/H" || argument == "--help";
}
}  // namespace

std::span<const OptionDefinition> ProgramOptions() { return {}; }

OptionOutcome ApplyCommandLineOptions(const ProgramRun& run,
                                      const std::vector<std::string>& arguments) {
  if (!arguments.empty() && IsHelpRequest(arguments[0])) {
    const int shown = run.show_box(nullptr, UsageText(), kBoxCaption, kMbOk | kMbIconInformation);
    return {shown != 0 ? kExitSuccess : kExitFailure, {}, {}};
  }
  return {std::nullopt, {}, arguments};
}
