// The program's command-line options, taken on both systems as GNU tools
// take them: long options (--help, --name=value or --name value), short ones
// (-h), anywhere among the names, until "--", after which every argument is
// a name. An unknown option is refused, so that it is never taken for a
// file name. The Windows program also knows the help requests of Windows
// ("/?") and refuses "/name" where no file has that name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/program_run.h"

class Disk;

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

// Answers the options of the program (ProgramOptions): --help and -h show
// the help, --version the version line; an unknown option, or a value where
// none belongs, is refused with a hint at --help and exit status 2. Linux
// prints the answers on standard output and the refusals on standard error
// (the question came from a terminal); Windows shows them in the run's
// boxes, and also takes "/?", "-?", "/h" and "-H" as the first argument for
// help, and refuses an argument "/name" (letters) that names no file.
OptionOutcome ApplyCommandLineOptions(const ProgramRun& run,
                                      const std::vector<std::string>& arguments);

// The exit status of a command line that is refused, as GNU tools have it.
constexpr int kExitUsageError = 2;

// This system's halves (gnu_options_linux.cc, gnu_options_windows.cc).
// The program's name as a command: "quorvel", "Quorvel.exe".
extern const char* const kProgramCommandName;
// Whether the first argument asks for help in a way of this system's own
// ("/?" on Windows); never on Linux.
bool IsSystemHelpRequest(const std::string& first);
// Whether an argument is an option written the Windows way, "/name", that
// no file is called; never on Linux, where such a name is a path.
bool IsSlashOption(Disk& disk, const std::string& argument);
// Shows the answer to an option, or a refusal (kMbIconError), and gives the
// exit status: Linux prints it, Windows shows the run's box.
int AnswerOption(const ProgramRun& run, const std::string& text, uint32_t icon);
