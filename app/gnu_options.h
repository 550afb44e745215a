// The GNU command-line conventions of the Linux program: --help (or -h) and
// --version, each only as the whole first argument. The Windows program
// keeps its command line as it is and answers none of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

// When the first argument is one of the options, prints its answer on
// standard output and returns the exit status; nothing for any other
// command line, which then means what it always means.
std::optional<int> AnswerGnuOption(const std::vector<std::string>& arguments);
