// The program's entry routine: the choice of run mode from the first
// argument, the usage text, and the success and error boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/program_run.h"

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

// The usage text, its lines joined by CR LF.
std::string UsageText();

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
