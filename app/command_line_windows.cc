#include <windows.h>

#include "app/command_line.h"

// The C runtime's argv follows other quoting rules (backslashes escape
// quotes); the program splits the raw command line itself.
std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> words = SplitCommandLine(::GetCommandLineA());
  if (!words.empty()) words.erase(words.begin());
  return words;
}
