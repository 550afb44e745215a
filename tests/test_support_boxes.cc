/*
 * Turns expected messages into the exact text the built program prints, and checks finished runs
 * and their frame folders. Success text must be in out and error text in err, with the other one
 * empty. WriteFrames and ExpectFrames derive each file from the TIL bytes through the same
 * helpers, so a folder written by one passes the other. BoxCapture records the boxes of in-process
 * runs instead.
 */
#include "tests/test_support_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/message_box.h"

namespace fs = std::filesystem;
using namespace frame_files;

std::string ShownBox(const std::string& text) {
  std::string shown;
  // Drops a CR only when an LF follows, so a lone CR stays: "a\r\nb" becomes "a\nb" before the
  // final line end.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) shown += text[i];
  return shown + "\n";
}

std::string ErrorBox(const std::string& message, const std::string& current_file) {
  return ShownBox(message + "." + (current_file.empty() ? "" : "\r\n" + current_file));
}

void ExpectSuccess(const child_process::Outcome& run) {
  EXPECT_FALSE(run.timed_out) << "the program hung";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ShownBox("Operation succesful."));
  EXPECT_EQ(run.exit_status, 0);
}

void ExpectError(const child_process::Outcome& run, const std::string& message,
                 const std::string& current_file) {
  EXPECT_FALSE(run.timed_out) << "the program hung";
  EXPECT_EQ(run.err, ErrorBox(message, current_file));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exit_status, 1);
}

void WriteFrames(const fs::path& folder, const std::vector<Colour>& colours, const Bytes& til,
                 int width, int height, int count) {
  fs::create_directories(folder);
  for (int k = 0; k < count; ++k)
    WriteFile(folder / FrameName(k), ExpectedFrameBmp(colours, width, height, FrameOf(til, k)));
}

void ExpectFrames(const fs::path& folder, const std::vector<Colour>& colours, const Bytes& til,
                  int width, int height, int count) {
  for (int k = 0; k < count; ++k)
    EXPECT_EQ(ReadFile(folder / FrameName(k)),
              ExpectedFrameBmp(colours, width, height, FrameOf(til, k)))
        << folder / FrameName(k);
}

void ExpectOnlyFrames(const fs::path& folder, const std::vector<Colour>& colours, const Bytes& til,
                      int width, int height) {
  // The casts keep bytes of 0x80 and up from turning negative where char is signed. Bytes 2C 01
  // give 0x2C | 0x01 << 8 = 300.
  const int count = static_cast<uint8_t>(til[0]) | static_cast<uint8_t>(til[1]) << 8;
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) names.push_back(FrameName(k));
  // Beside the frames, the record of what they came from.
  names.push_back(".quorvel-origin");
  // Entries sorts as strings, which is not frame order past 9999: "10000.bmp" comes before
  // "9999.bmp".
  std::sort(names.begin(), names.end());
  // A mismatch returns here, so contents are compared only when the names agree.
  ASSERT_EQ(Entries(folder), names) << folder;
  ExpectFrames(folder, colours, til, width, height, count);
}

#ifndef _WIN32
std::string Describe(int code) {
  std::string text = std::strerror(code);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string OsError(int code) {
  return "System Error.  Code: " + std::to_string(code) + ".\r\n" + Describe(code);
}
#endif

ProgramRun BoxCapture::Run(Disk& disk) {
  // The callback holds this, so the BoxCapture must outlive its use.
  return ProgramRun{disk, [this](void* owner, const std::string& text, const std::string& caption,
                                 uint32_t flags) {
                      boxes_.push_back({text, caption, flags, owner != nullptr});
                      return kIdOk;
                    }};
}
