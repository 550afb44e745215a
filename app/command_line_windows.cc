#include <windows.h>

#include <optional>

#include "app/command_line.h"

// The C runtime's argv follows other quoting rules (backslashes escape
// quotes); the program splits the raw command line itself.
std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> words = SplitCommandLine(::GetCommandLineA());
  if (!words.empty()) words.erase(words.begin());
  return words;
}

namespace {
// The word in the code page, exactly; nothing when a character has no exact
// form there (a best-fit look-alike or the default character would stand in
// for it). The UTF-8 code page takes no flags and no default-character
// query, and reports what it cannot carry (a lone surrogate) by the
// round trip below.
std::optional<std::string> Exactly(const std::wstring& word, unsigned code_page) {
  if (word.empty()) return std::string();
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size = static_cast<int>(word.size());
  BOOL used_default = FALSE;
  BOOL* const used = utf8 ? nullptr : &used_default;
  const int length =
      ::WideCharToMultiByte(code_page, flags, word.data(), size, nullptr, 0, nullptr, used);
  if (length <= 0 || used_default) return std::nullopt;
  std::string bytes(static_cast<size_t>(length), '\0');
  if (::WideCharToMultiByte(code_page, flags, word.data(), size, bytes.data(), length, nullptr,
                            used) != length ||
      used_default)
    return std::nullopt;
  // Back again: the same characters, or the code page changed some.
  const int back = ::MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  std::wstring again(static_cast<size_t>(back > 0 ? back : 0), L'\0');
  if (back > 0) ::MultiByteToWideChar(code_page, 0, bytes.data(), length, again.data(), back);
  if (again != word) return std::nullopt;
  return bytes;
}

std::string Utf8(const std::wstring& word) {
  if (word.empty()) return std::string();
  const int size = static_cast<int>(word.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, word.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, word.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}
}  // namespace

std::string FirstAlteredWord(const std::wstring& wide_line, const std::string& ansi_line,
                             unsigned code_page) {
  const std::vector<std::wstring> wide = SplitCommandLine(wide_line);
  const std::vector<std::string> ansi = SplitCommandLine(ansi_line);
  for (size_t i = 1; i < wide.size(); ++i) {
    const std::optional<std::string> exact = Exactly(wide[i], code_page);
    if (!exact || i >= ansi.size() || *exact != ansi[i]) {
      // A lone surrogate is shown as the replacement character.
      return Utf8(wide[i]);
    }
  }
  return std::string();
}

std::string FirstAlteredArgument() {
  return FirstAlteredWord(::GetCommandLineW(), ::GetCommandLineA(), ::GetACP());
}
