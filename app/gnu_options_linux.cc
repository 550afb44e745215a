#include "app/gnu_options.h"
#include "app/run_modes.h"
#include "platform/message_box.h"

// The installed program is always "quorvel".
const char* const kProgramCommandName = "quorvel";

bool IsSystemHelpRequest(const std::string&) { return false; }

bool IsSlashOption(Disk&, const std::string&) { return false; }

int AnswerOption(const ProgramRun&, const std::string& text, uint32_t icon) {
  // Printed even when dialogs are asked for: the question came from a
  // terminal.
  return PrintMessageBox(nullptr, text, kBoxCaption, icon) == kIdOk ? kExitSuccess : kExitFailure;
}
