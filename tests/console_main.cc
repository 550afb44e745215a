// A console build of the program for the tests under wine, where message
// boxes cannot be seen: every box is printed as the Linux program prints it
// (information to stdout, errors to stderr, CR LF as a line break).
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/run_modes.h"
#include "platform/os.h"

namespace {
int PrintBox(void*, const std::string& text, const std::string&, uint32_t flags) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) shown += text[i];
  shown += '\n';
  FILE* out = (flags & 0xF0) == kMbIconError ? stderr : stdout;
  std::fwrite(shown.data(), 1, shown.size(), out);
  std::fflush(out);
  return kIdOk;
}
}  // namespace

int main(int argc, char** argv) {
  // Bytes as they are: no LF to CR LF translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetMessageBoxSink(PrintBox);
  return RunProgram(ProgramArguments(argc, argv));
}
