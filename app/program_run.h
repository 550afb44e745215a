// One run of the program as its entry routine makes it: the disk its files
// are on and where its boxes go.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lib/MzSysUtils.h"

class Disk;

// Shows one box and gives the button pressed, 0 when it could not be shown;
// as ShowMessageBox.
using ShowBoxFunction = std::function<int(void* owner, const std::string& text,
                                          const std::string& caption, uint32_t flags)>;

// What a run is given: the program's run has the real disk and the system's
// boxes; the console build of the tests prints its boxes, and the tests
// that run it in-process catch them.
struct ProgramRun {
  Disk& disk;
  ShowBoxFunction show_box = ShowMessageBox;
};
