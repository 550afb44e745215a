/*
 * Splits arguments into options and operands, then answers the requests that end a run at once.
 * ParseGnuOptions stops at the first argument it refuses but keeps the options read before it, so
 * that ApplyCommandLineOptions can still answer a help or version request ahead of the error. Only
 * when exit_status is empty does the caller get options and operands to go on with.
 */
#include "app/gnu_options.h"

#include "app/run_modes.h"
#include "platform/message_box.h"

namespace {
// The name must match in full: unlike getopt_long, no abbreviation such as "--vers" is accepted.
// The pointer leads into the caller's table.
const OptionDefinition* FindLong(std::span<const OptionDefinition> known, const std::string& name) {
  for (const OptionDefinition& definition : known)
    if (name == definition.long_name) return &definition;
  return nullptr;
}

// '\0' means no short name, so a NUL character must not match such an entry.
const OptionDefinition* FindShort(std::span<const OptionDefinition> known, char name) {
  for (const OptionDefinition& definition : known)
    if (definition.short_name != '\0' && definition.short_name == name) return &definition;
  return nullptr;
}
}  // namespace

ParsedOptions ParseGnuOptions(const std::vector<std::string>& arguments,
                              std::span<const OptionDefinition> known) {
  ParsedOptions parsed;
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      parsed.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument[1] == '-') {
      // --name, --name=value, or --name value.
      const size_t equals = argument.find('=');
      // The length leaves out the two dashes: in "--delay=7=8" the first '=' is at 7, giving the
      // five characters "delay" and the value "7=8".
      const std::string name =
          argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionDefinition* definition = FindLong(known, name);
      if (definition == nullptr) {
        parsed.error = "unrecognized option '" + argument.substr(0, equals) + "'";
        return parsed;
      }
      GivenOption option{definition->long_name, std::string()};
      if (equals != std::string::npos) {
        if (!definition->takes_value) {
          parsed.error = "option '--" + name + "' doesn't allow an argument";
          return parsed;
        }
        option.value = argument.substr(equals + 1);
      } else if (definition->takes_value) {
        if (i + 1 >= arguments.size()) {
          parsed.error = "option '--" + name + "' requires an argument";
          return parsed;
        }
        // The value is taken even if it starts with a dash, and ++i keeps it from being read
        // again.
        option.value = arguments[++i];
      }
      parsed.options.push_back(std::move(option));
      continue;
    }
    // -abc: short options in a row; one that takes a value takes the rest
    // of the argument, or the next argument.
    for (size_t j = 1; j < argument.size(); ++j) {
      const OptionDefinition* definition = FindShort(known, argument[j]);
      if (definition == nullptr) {
        parsed.error = std::string("invalid option -- '") + argument[j] + "'";
        return parsed;
      }
      GivenOption option{definition->long_name, std::string()};
      if (definition->takes_value) {
        // With d taking a value, "-d40" gives "40" at once, while in "-hd 9" the d is last and
        // takes "9".
        if (j + 1 < argument.size()) {
          option.value = argument.substr(j + 1);
        } else if (i + 1 < arguments.size()) {
          option.value = arguments[++i];
        } else {
          parsed.error = std::string("option requires an argument -- '") + argument[j] + "'";
          return parsed;
        }
        parsed.options.push_back(std::move(option));
        break;
      }
      parsed.options.push_back(std::move(option));
    }
  }
  return parsed;
}

OptionOutcome ApplyCommandLineOptions(const ProgramRun& run,
                                      const std::vector<std::string>& arguments) {
  // Asked before parsing, which would refuse "-?" as an invalid option and take "/?" as a name.
  if (!arguments.empty() && IsSystemHelpRequest(arguments[0]))
    return {AnswerOption(run, HelpText(), kMbIconInformation), {}, {}};
  ParsedOptions parsed = ParseGnuOptions(arguments, ProgramOptions());
  // As getopt reads them: an option before a refused one is still answered.
  for (const GivenOption& option : parsed.options) {
    if (option.name == "help") return {AnswerOption(run, HelpText(), kMbIconInformation), {}, {}};
    if (option.name == "version")
      return {AnswerOption(run, VersionText(), kMbIconInformation), {}, {}};
  }
  // An earlier refusal keeps its own text; otherwise the first slash option among the operands
  // supplies one.
  if (parsed.error.empty()) {
    for (const std::string& operand : parsed.operands) {
      if (IsSlashOption(run.disk, operand)) {
        parsed.error = "unrecognized option '" + operand + "'";
        break;
      }
    }
  }
  if (!parsed.error.empty()) {
    const std::string text = std::string(kProgramCommandName) + ": " + parsed.error + "\r\nTry '" +
                             kProgramCommandName + " --help' for more information.";
    // The result is dropped: a refused command line ends with kExitUsageError even when the box
    // could not be shown.
    AnswerOption(run, text, kMbIconError);
    return {kExitUsageError, {}, {}};
  }
  return {std::nullopt, std::move(parsed.options), std::move(parsed.operands)};
}
