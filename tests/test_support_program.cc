/*
 * Sets up separate bin and work folders for each test and puts the program's global state back
 * when the test ends.
 */
#include "tests/test_support_program.h"

#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/paths.h"
#include "til/frame_extraction.h"

ProgramTest::ProgramTest() : bin_(root_.Path() / "bin"), work_(root_.Path() / "work") {
  std::filesystem::create_directories(bin_);
  std::filesystem::create_directories(work_);
  // AppPath is global, so its old value is saved here for the destructor to restore before another
  // test reads it.
  saved_app_path_ = AppPath;
  AppPath = bin_.string() + kPathDelimiter;
  NewRun();
}

ProgramTest::~ProgramTest() {
  NewRun();
  AppPath = saved_app_path_;
}

void ProgramTest::NewRun() {
  delete PaletteBitmap;
  PaletteBitmap = nullptr;
  CurrentFile.clear();
}

void ProgramTest::WritePalette(const frame_files::Bytes& bytes) {
  frame_files::WriteFile(bin_ / "QebPalette.bmp", bytes);
}

void ProgramTest::WritePalette(MemoryDisk& disk, const frame_files::Bytes& bytes) const {
  disk.AddFolder(bin_.string());
  disk.AddFile((bin_ / "QebPalette.bmp").string(), bytes);
}
