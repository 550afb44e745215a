/*
 * Splits paths and handles their trailing delimiter under rules passed in as a value. The two
 * split functions cut at the same place, found by one backward search, so folder and name joined
 * give the path again. The trailing-delimiter functions share one test of the last byte. Positions
 * are 1-based, and 0 means none.
 */
#include "lib/path_rules.h"

#include <cstring>

#include "platform/paths.h"

TPathRules PlatformPathRules() {
  return {kSplitDelimiters, kTrailingDelimiters, kPathDelimiter, ByteType};
}

namespace {
bool IsOneOf(char c, const char* set) {
  // A zero byte never matches (strchr would find the terminator).
  return c != '\0' && std::strchr(set, c) != nullptr;
}

// Paths longer than 2 GiB - 1 bytes have no 1-based int position; their
// tail beyond that is never searched.
int LengthOf(const std::string& path) {
  constexpr size_t kMaxLength = 0x7fffffff;
  return static_cast<int>(path.size() < kMaxLength ? path.size() : kMaxLength);
}
}  // namespace

// Asks byte_type only about bytes that match. For "a\x95\x5C" in Shift-JIS, i starts at 3, meets a
// trail byte, drops to 1 and ends at 0.
int LastDelimiter(const TPathRules& rules, const char* delimiters, const std::string& path) {
  int i = LengthOf(path);
  while (i >= 1) {
    if (!IsOneOf(path[i - 1], delimiters)) {
      --i;
    } else if (rules.byte_type(path, i) != TMbcsByteType::mbTrailByte) {
      return i;
    } else {
      i -= 2;  // the trail byte and its lead byte
    }
  }
  return 0;
}

std::string FileFolderBy(const TPathRules& rules, const std::string& path) {
  // A 1-based position is also the length up to and including the delimiter: "C:b.til" gives 2,
  // hence "C:".
  return path.substr(0, LastDelimiter(rules, rules.split_delimiters, path));
}

std::string FileNameOnlyBy(const TPathRules& rules, const std::string& path) {
  return path.substr(LastDelimiter(rules, rules.split_delimiters, path));
}

bool IsPathDelimiterAtBy(const TPathRules& rules, const std::string& path, int index) {
  // The range test comes first, as it guards path[index - 1].
  return index >= 1 && index <= LengthOf(path) &&
         IsOneOf(path[index - 1], rules.trailing_delimiters) &&
         rules.byte_type(path, index) == TMbcsByteType::mbSingleByte;
}

std::string WithTrailingDelimiterBy(const TPathRules& rules, const std::string& path) {
  if (IsPathDelimiterAtBy(rules, path, LengthOf(path))) return path;
  return path + rules.appended_delimiter;
}

std::string WithoutTrailingDelimiterBy(const TPathRules& rules, const std::string& path) {
  const int length = LengthOf(path);
  if (!IsPathDelimiterAtBy(rules, path, length)) return path;
  std::string result = path;
  // Removes one delimiter only: "a//" becomes "a/".
  result.erase(static_cast<size_t>(length) - 1, 1);
  return result;
}
