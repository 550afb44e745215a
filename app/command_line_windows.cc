#include <windows.h>

#include <optional>

#include "app/command_line.h"
#include "platform/code_page_windows.h"

// The C runtime's argv follows other quoting rules (backslashes escape
// quotes); the program splits the raw command line itself.
std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> words = SplitCommandLine(::GetCommandLineA());
  if (!words.empty()) words.erase(words.begin());
  return words;
}

std::string FirstAlteredWord(const std::wstring& wide_line, const std::string& ansi_line,
                             unsigned code_page) {
  const std::vector<std::wstring> wide = SplitCommandLine(wide_line);
  const std::vector<std::string> ansi = SplitCommandLine(ansi_line);
  for (size_t i = 1; i < wide.size(); ++i) {
    const std::optional<std::string> exact = ExactlyInCodePage(wide[i], code_page);
    if (!exact || i >= ansi.size() || *exact != ansi[i]) {
      // A lone surrogate is shown as the replacement character.
      return WideToUtf8(wide[i]);
    }
  }
  return std::string();
}

std::string FirstAlteredArgument() {
  return FirstAlteredWord(::GetCommandLineW(), ::GetCommandLineA(), ::GetACP());
}
