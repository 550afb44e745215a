// What the program shows and leaves, for the tests that run it: its boxes as
// printed by the built program or caught in-process, the expectations on a
// run that succeeded or failed, and the frame files it must have written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program_run.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_process.h"

// A box as the built program prints it: its text with CR LF shown as a line
// break, then a line end.
std::string ShownBox(const std::string& text);
// The error box of a message about the current file (none when empty), as
// printed.
std::string ErrorBox(const std::string& message, const std::string& current_file);

// The run ended with the success box only, status 0, in time.
void ExpectSuccess(const child_process::Outcome& run);
// The run ended with this error box only, status 1, in time.
void ExpectError(const child_process::Outcome& run, const std::string& message,
                 const std::string& current_file);

// Writes frames 0 to count - 1 of a TIL file into the folder as unpack does.
void WriteFrames(const std::filesystem::path& folder,
                 const std::vector<frame_files::Colour>& colours, const frame_files::Bytes& til,
                 int width, int height, int count);
// Frames 0 to count - 1 of the TIL file are in the folder, byte for byte.
void ExpectFrames(const std::filesystem::path& folder,
                  const std::vector<frame_files::Colour>& colours, const frame_files::Bytes& til,
                  int width, int height, int count);
// Every frame of the TIL file is in the folder, byte for byte, and nothing
// else is but the record of their origin.
void ExpectOnlyFrames(const std::filesystem::path& folder,
                      const std::vector<frame_files::Colour>& colours,
                      const frame_files::Bytes& til, int width, int height);

#ifndef _WIN32
// The system's description of an errno code, as the program words it.
std::string Describe(int code);
// The box text of a failed system call with that errno code.
std::string OsError(int code);
#endif

// A box the program showed in-process, as its sink received it.
struct CapturedBox {
  std::string text, caption;
  uint32_t flags;
  bool owned;  // shown with an owner window
};

// Catches the boxes of the runs it is given to, each answered with OK,
// instead of showing them.
class BoxCapture {
 public:
  BoxCapture() = default;
  BoxCapture(const BoxCapture&) = delete;
  BoxCapture& operator=(const BoxCapture&) = delete;
  // A run on `disk` whose boxes this catches.
  ProgramRun Run(Disk& disk);
  // The boxes caught since the start or the last Clear, in order.
  const std::vector<CapturedBox>& Boxes() const { return boxes_; }
  void Clear() { boxes_.clear(); }

 private:
  std::vector<CapturedBox> boxes_;
};
