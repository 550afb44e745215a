/*
 * Converts in two passes of the Windows API: a call without a buffer returns the length, and a
 * second call fills a string of that size. Lengths are passed explicitly, so a NUL inside the text
 * is converted like other characters and no terminator is added. ExactlyInCodePage also converts
 * its result back with CodePageToWide and compares; the other two return an empty string when the
 * length query fails.
 */
#include "platform/code_page_windows.h"

#include <windows.h>

// The UTF-8 code page takes no flags and no default-character query, and
// reports what it cannot carry (a lone surrogate) by the round trip below.
std::optional<std::string> ExactlyInCodePage(const std::wstring& text, unsigned code_page) {
  // The API treats a length of zero as an error, which would turn an empty text into "no exact
  // form".
  if (text.empty()) return std::string();
  const bool utf8 = code_page == CP_UTF8;
  // Without this flag a look-alike could replace a character without used_default being set.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size = static_cast<int>(text.size());
  BOOL used_default = FALSE;
  BOOL* const used = utf8 ? nullptr : &used_default;
  const int length =
      ::WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, nullptr, used);
  // For UTF-8 used_default stays FALSE, so a lone surrogate passes here and is caught below, where
  // it comes back as U+FFFD.
  if (length <= 0 || used_default) return std::nullopt;
  std::string bytes(static_cast<size_t>(length), '\0');
  if (::WideCharToMultiByte(code_page, flags, text.data(), size, bytes.data(), length, nullptr,
                            used) != length ||
      used_default)
    return std::nullopt;
  // Back again: the same characters, or the code page changed some.
  if (CodePageToWide(bytes, code_page) != text) return std::nullopt;
  return bytes;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string bytes(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::wstring CodePageToWide(const std::string& text, unsigned code_page) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
  return wide;
}
