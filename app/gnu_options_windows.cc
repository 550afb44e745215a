/*
 * Supplies the Windows answers that ApplyCommandLineOptions needs: which first arguments ask for
 * help, which operands count as options, and what exit status a shown box gives.
 */
#include "app/gnu_options.h"
#include "app/run_modes.h"
#include "platform/disk.h"
#include "platform/message_box.h"

const char* const kProgramCommandName = "Quorvel.exe";

// The ways Windows programs are asked for help.
bool IsSystemHelpRequest(const std::string& first) {
  // "-h" and "--help" are left to the parser, which knows them from ProgramOptions().
  for (const char* request : {"/?", "-?", "/h", "/H", "-H", "/help", "/HELP", "/Help"})
    if (first == request) return true;
  return false;
}

bool IsSlashOption(Disk& disk, const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '/') return false;
  for (size_t i = 1; i < argument.size(); ++i) {
    const char c = argument[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  // A file or folder of that name makes it an operand.
  return disk.Status(argument) == OsNameKind::kNone;
}

int AnswerOption(const ProgramRun& run, const std::string& text, uint32_t icon) {
  const int shown = run.show_box(nullptr, text, kBoxCaption, kMbOk | icon);
  if (icon == kMbIconError) return kExitUsageError;
  return shown != 0 ? kExitSuccess : kExitFailure;
}
