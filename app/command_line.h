// The program's command line as a list of arguments, ParamStr(1) onwards.
#pragma once

#include <string>
#include <vector>

// Splits a Windows command line: blanks and control characters (bytes up to
// 32) separate arguments, double quotes group text (blanks included) and are
// removed. The program's own name, the first word, is part of the result.
std::vector<std::string> SplitCommandLine(const std::string& line);
// The same for the UTF-16 command line, word for word: the bytes that split
// an ANSI line are single characters of every code page.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line);

// The arguments the program was started with, without the program's name:
// argv on Linux, the split GetCommandLineA on Windows.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The first argument that did not reach the program as the user gave it,
// as UTF-8 text for the box that refuses it; empty when every one did. On
// Windows the arguments arrive in the ANSI code page, where a character the
// code page lacks becomes "?" (a wildcard) or a look-alike letter: the wide
// command line shows what was given. On Linux arguments are bytes that
// arrive as they are.
std::string FirstAlteredArgument();

#ifdef _WIN32
// The comparison behind FirstAlteredArgument, for the given command lines
// and code page: the first word after the program's name whose characters
// the code page cannot carry exactly, or that differs from the ANSI line's
// word, in UTF-8; empty when none.
std::string FirstAlteredWord(const std::wstring& wide_line, const std::string& ansi_line,
                             unsigned code_page);
#endif

// Argument n (1-based) of the list, empty when absent; 0 is the running
// executable's full name.
std::string ParamStr(const std::vector<std::string>& arguments, int n);
