/*
 * Copies argv from index 1 on and reports no argument as altered.
 */
#include "app/command_line.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::string FirstAlteredArgument() { return std::string(); }
