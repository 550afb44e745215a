/*
 * Formats a frame number as a file name and tests a name's ending by its ASCII characters.
 */
#include "til/frame_names.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

std::string FrameFileName(int64_t k) {
  // Holds the longest int64_t, 20 characters with its sign, plus .bmp and the terminator.
  char name[32];
  std::snprintf(name, sizeof name, "%.4lld.bmp", static_cast<long long>(k));
  return name;
}

bool EndsWithNoCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return std::equal(suffix.begin(), suffix.end(),
                    name.end() - static_cast<ptrdiff_t>(suffix.size()),
                    [&](char a, char b) { return lower(a) == lower(b); });
}
