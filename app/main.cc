// Quorvel: converts the frames of TIL sprite containers into BMP images.
// A GUI-subsystem program on Windows (it opens no window, only message
// boxes); mingw's start-up calls main there too.
#include "app/command_line.h"
#include "app/run_modes.h"
#include "platform/disk.h"

int main(int argc, char** argv) {
  RealDisk disk;
  return RunProgram(ProgramRun{disk}, ProgramArguments(argc, argv), FirstAlteredArgument());
}
