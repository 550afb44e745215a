// A base for the tests that run the program's conversions in-process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "tests/test_support_frames.h"

// A scratch folder whose "bin" stands for the executable's folder (AppPath
// points there until the test ends) and whose "work" holds the user's files;
// every test starts as a fresh run of the program.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest();
  ~ProgramTest() override;
  // Forgets the palette and the current file, as a new start of the program does.
  static void NewRun();
  // The message of the error a call raises in a new run, or "" when it
  // succeeds.
  template <typename Call>
  static std::string Refusal(Call call) {
    NewRun();
    try {
      call();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
  void WritePalette(const frame_files::Bytes& bytes);
  // The same palette beside the program on a disk in memory, where a run
  // on that disk looks for it.
  void WritePalette(MemoryDisk& disk, const frame_files::Bytes& bytes) const;

  frame_files::ScratchFolder root_;
  std::filesystem::path bin_, work_;
  std::string saved_app_path_;
  const std::vector<frame_files::Colour> colours_ = frame_files::TestColours();
  // The disk the conversions run on: the real one, under root_.
  RealDisk disk_;
};
