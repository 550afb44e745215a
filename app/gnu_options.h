// The command-line options of the Linux program, taken as GNU tools take
// them: long options (--help, --name=value or --name value), short ones
// (-h), anywhere among the names, until "--", after which every argument is
// a name. An unknown option is refused, so that it is never taken for a
// file name. The Windows program keeps its command line as it is and knows
// only the help options of Windows (HelpRequested).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/program_run.h"

// One option the program knows.
struct OptionDefinition {
  const char* long_name;  // without the leading "--"
  char short_name;        // '\0' when it has none
  bool takes_value;
};

// An option found on the command line: its long name, and its value when it
// takes one.
struct GivenOption {
  std::string name;
  std::string value;
  bool operator==(const GivenOption&) const = default;
};

// A command line split into its options and its names (operands), or the
// reason it is refused, in GNU getopt's words without the program's name
// ("unrecognized option '--gif'"); `error` is empty when it is accepted.
struct ParsedOptions {
  std::vector<GivenOption> options;
  std::vector<std::string> operands;
  std::string error;
};

// The options this system's program knows: on Linux --help (-h),
// --version, the GIF mode's --gif and --delay MS, and a pack's --reshape;
// none on Windows.
std::span<const OptionDefinition> ProgramOptions();

// Splits the arguments (ParamStr(1) onwards) by the options known. "-" alone
// is a name (GNU tools read it as standard input; here it names a file).
ParsedOptions ParseGnuOptions(const std::vector<std::string>& arguments,
                              std::span<const OptionDefinition> known);

// What the options ask of a run: it ends at once with an exit status (help,
// version, or a refused command line), or it goes on with the options that
// choose its mode and the names.
struct OptionOutcome {
  std::optional<int> exit_status;
  std::vector<GivenOption> options;
  std::vector<std::string> operands;
};

// Answers the options of this system's program. Linux: --help and -h print
// the usage text on standard output, --version its first line; an unknown
// option, or a value where none belongs, is refused on standard error with
// a hint at --help and exit status 2. Windows: a first argument "/?", "-?",
// "-h" or "--help" shows the usage box; every other command line is names,
// as the program has always taken it.
// The Windows usage box is one of the run's boxes.
OptionOutcome ApplyCommandLineOptions(const ProgramRun& run,
                                      const std::vector<std::string>& arguments);

// The exit status of a command line that is refused, as GNU tools have it.
constexpr int kExitUsageError = 2;
