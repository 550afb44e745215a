/*
 * Turns an unordered folder listing into a frame sequence. OrderFrameFiles numbers each name with
 * FrameNumberOfName, drops those that give -1, sorts the rest and checks that the numbers run from
 * 0 without a repeat or gap, so a name's position in the result is its frame number.
 */
#include "til/frame_order.h"

#include <algorithm>
#include <utility>

#include "platform/exceptions.h"
#include "til/frame_names.h"

namespace {
constexpr const char* kFrameExtension = ".bmp";
constexpr size_t kFrameDigits = 4;
// Digits beyond these cannot name a frame of a TIL file; the number is
// capped rather than read in full.
constexpr size_t kMaxNumberDigits = 9;
}  // namespace

int64_t FrameNumberOfName(const std::string& name) {
  if (!EndsWithNoCase(name, kFrameExtension)) return -1;
  // Counts the characters before the extension; the loop below checks that they are digits.
  const size_t digits = name.size() - std::string(kFrameExtension).size();
  if (digits < kFrameDigits) return -1;
  // Exactly four digits below 10000; beyond, no leading zero.
  if (digits > kFrameDigits && name[0] == '0') return -1;
  int64_t number = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    // Digits past the ninth are checked but not added, so 1234567890.bmp gives 123456789.
    if (i < kMaxNumberDigits) number = number * 10 + (name[i] - '0');
  }
  return number;
}

std::vector<std::string> OrderFrameFiles(const std::vector<std::string>& names) {
  std::vector<std::pair<int64_t, std::string>> frames;
  for (const std::string& name : names) {
    const int64_t k = FrameNumberOfName(name);
    if (k >= 0) frames.emplace_back(k, name);
  }
  if (frames.empty()) throw Exception("The folder holds no frame files (0000.bmp, 0001.bmp, ...)");
  // Pairs sort by number first, so two files of one frame, such as 0001.BMP and 0001.bmp, become
  // neighbours.
  std::sort(frames.begin(), frames.end());
  std::vector<std::string> ordered;
  ordered.reserve(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const int64_t k = frames[i].first;
    // Tested before the gap: a second file for frame 1 sits at i = 2 and would otherwise be
    // reported as frame 2 missing.
    if (i > 0 && k == frames[i - 1].first)
      throw Exception("Frame " + FrameFileName(k) + " has two files, \"" + frames[i - 1].second +
                      "\" and \"" + frames[i].second + "\"");
    if (k != static_cast<int64_t>(i))
      throw Exception("The frame file " + FrameFileName(static_cast<int64_t>(i)) +
                      " is missing before " + frames[i].second);
    ordered.push_back(frames[i].second);
  }
  if (ordered.size() > kMaxTilFrames)
    throw Exception("The folder holds " + std::to_string(ordered.size()) +
                    " frames, more than the " + std::to_string(kMaxTilFrames) +
                    " a TIL file can hold");
  return ordered;
}
