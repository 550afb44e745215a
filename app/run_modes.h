// The program's entry routine: the table of run modes, the choice of one
// from the command line, the usage and help texts, and the success and
// error boxes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/gnu_options.h"
#include "app/program_run.h"

class Disk;

// The caption of every box the program shows.
extern const char* const kBoxCaption;
// The text of the success box.
extern const char* const kSuccessText;
// The first argument that selects the copy mode.
extern const char* const kCopyCommand;
// The end of the error message for a folder among several items to unpack,
// after "The folder "NAME" ".
extern const char* const kFolderAmongFilesText;

// The end of the error message for a folder given to the GIF mode, after
// "The folder "NAME" ", and the message for the GIF mode without a name.
extern const char* const kGifOfFolderText;
extern const char* const kGifWithoutNamesText;

// What a mode is given: the options of its command line and its names
// (the operands, after the mode's own command when it has one).
struct ModeRequest {
  std::vector<GivenOption> options;
  std::vector<std::string> names;
  // The value of the last option of that name given, or null.
  const std::string* Value(const std::string& option) const;
};

// One way the program runs: how it is asked for on each system, how the
// desktop and the installers offer it, what --help says of it, and what it
// does. A new mode is a new row of RunModes().
struct RunMode {
  // Its name in the tests and the documents.
  const char* name = nullptr;
  // The long option that asks for it ("gif" for --gif), on both systems;
  // null for a mode that the command or the first name chooses.
  const char* option = nullptr;
  // An option with a value that only this mode takes ("delay"), or null.
  const char* value_option = nullptr;
  // The mode asked for by the whole first argument, the form a Windows
  // shortcut or Send To carries (":gif"); "<command>:<value>" gives
  // value_option its value. Null when it has none.
  const char* command = nullptr;
  // For a mode that the first name chooses: whether this name is one it
  // takes (asked in the table's order, the first that takes it wins).
  bool (*takes)(Disk& disk, const std::string& first) = nullptr;
  // The mode's own command line follows the option as the first argument
  // (SIZE INPUT OUTPUT of the thumbnailer), not the program's options.
  bool own_command_line = false;
  // Linux only (the thumbnailer; Windows has its shell extension).
  bool linux_only = false;
  // The label of the file manager's action for it (the desktop entry, the
  // MSI and the setup program), or null when it is not offered there.
  const char* verb = nullptr;
  // What --help adds for it: a heading, the command line, and a line or
  // two on what it does (CR LF between them); null for the modes the usage
  // text's own lines describe.
  const char* help_heading = nullptr;
  const char* help_synopsis = nullptr;
  const char* help_text = nullptr;
  // What it does. A mode that shows the success box at the end returns
  // normally; any error leaves as an exception.
  bool shows_success = false;
  int (*run)(const ProgramRun& run, const ModeRequest& request) = nullptr;
};

// Every mode this system's program knows, in the order the choice asks them.
std::span<const RunMode> RunModes();

// The options this system's program knows: each mode's own, then --help
// (-h) and --version.
std::span<const OptionDefinition> ProgramOptions();

// The mode a command line asks for and what it is given; raises Exception
// for options that do not go together.
struct ChosenMode {
  const RunMode* mode;
  ModeRequest request;
};
ChosenMode ChooseMode(Disk& disk, const std::vector<GivenOption>& options,
                      const std::vector<std::string>& operands);

// The usage text, its lines joined by CR LF.
std::string UsageText();
// The help: the usage text, then what each mode beyond it and each option
// does, on this system.
std::string HelpText();
// The version line, the usage text's first line.
std::string VersionText();

// Shows the run's error box for one error message: the message, ".", and on
// the next line the TIL file being converted, if any. kMbUtf8Text among the
// flags marks a message in UTF-8 whatever the code page.
void ShowError(const ProgramRun& run, const std::string& message, uint32_t text_flags = 0);

// Exit status of a run: 0 after the usage box, the success box or a copy,
// 1 after an error box.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

// Runs the program for the given arguments (ParamStr(1) onwards) and
// returns its exit status. Every error ends in the error box. An altered
// argument (UTF-8, see FirstAlteredArgument) is refused before anything is
// read or written, with an error box that names it.
// Every file and folder the run converts is reached through its disk, and
// every box it shows goes where the run says.
int RunProgram(const ProgramRun& run, const std::vector<std::string>& arguments,
               const std::string& altered_argument = std::string());
