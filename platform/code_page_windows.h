// Text between the wide (UTF-16) names of Windows and the byte strings of
// the program, which are in the ANSI code page.
#pragma once

#include <optional>
#include <string>

// The text in the code page, exactly; nothing when a character has no exact
// form there (a best-fit look-alike or the default character would stand in
// for it).
std::optional<std::string> ExactlyInCodePage(const std::wstring& text, unsigned code_page);

// The text as UTF-8; a lone surrogate becomes the replacement character.
std::string WideToUtf8(const std::wstring& text);

// A byte string of the code page as wide text; empty when it is no text of
// that code page.
std::wstring CodePageToWide(const std::string& text, unsigned code_page);
