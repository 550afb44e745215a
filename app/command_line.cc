/*
 * Cuts a raw command line into words with one template behind both overloads, and looks arguments
 * up by position, expecting a list without the program's own name.
 */
#include "app/command_line.h"

#include <cstdint>

#include "platform/executable.h"

namespace {
// Without the cast, bytes from 128 up would be negative where char is signed and count as
// separators.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsSeparator(wchar_t c) { return static_cast<uint32_t>(c) <= L' '; }

template <typename Char>
std::vector<std::basic_string<Char>> SplitWords(const std::basic_string<Char>& line) {
  std::vector<std::basic_string<Char>> words;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i >= line.size()) break;
    // A word runs to the first separator outside quotes; "" alone is an
    // empty word, which reads the same as an absent one.
    std::basic_string<Char> word;
    bool quoted = false;
    for (; i < line.size() && (quoted || !IsSeparator(line[i])); ++i) {
      if (line[i] == Char('"'))
        quoted = !quoted;
      else
        word += line[i];
    }
    words.push_back(std::move(word));
  }
  return words;
}
}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& line) { return SplitWords(line); }

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) { return SplitWords(line); }

std::string ParamStr(const std::vector<std::string>& arguments, int n) {
  if (n == 0) return ExecutableFileName();
  // With two arguments, n = 2 is the last valid one and 3 gives an empty string.
  if (n < 0 || static_cast<size_t>(n) > arguments.size()) return std::string();
  return arguments[static_cast<size_t>(n) - 1];
}
