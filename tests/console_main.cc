// A console build of the program for the tests under wine, where message
// boxes cannot be seen: every box is printed by the Linux program's own
// printing (information to stdout, errors to stderr, CR LF as a line break).
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "app/command_line.h"
#include "app/run_modes.h"
#include "platform/disk.h"
#include "platform/message_box.h"

int main(int argc, char** argv) {
  // Bytes as they are: no LF to CR LF translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  RealDisk disk;
  return RunProgram(ProgramRun{disk, PrintMessageBox}, ProgramArguments(argc, argv),
                    FirstAlteredArgument());
}
