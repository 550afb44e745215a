// The program's command line as a list of arguments, ParamStr(1) onwards.
#pragma once

#include <string>
#include <vector>

// Splits a Windows command line: blanks and control characters (bytes up to
// 32) separate arguments, double quotes group text (blanks included) and are
// removed. The program's own name, the first word, is part of the result.
std::vector<std::string> SplitCommandLine(const std::string& line);

// The arguments the program was started with, without the program's name:
// argv on Linux, the split GetCommandLineA on Windows.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Argument n (1-based) of the list, empty when absent; 0 is the running
// executable's full name.
std::string ParamStr(const std::vector<std::string>& arguments, int n);
