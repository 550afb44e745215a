// The matching of names against a search mask's last component, shared by
// the Linux search and the disk in memory (platform/memory_disk.cc); the
// Windows search matches in the system itself.
#include "platform/find.h"
#include "platform/utf8.h"

namespace {
// A byte that is no part of a valid UTF-8 sequence stands for itself, above
// every code point.
constexpr char32_t kRawByte = 0x110000;

char32_t FoldCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c < 0x80 || c >= kRawByte) return c;
  return OsUpperCase(c);
}
}  // namespace

std::u32string FoldedForSearch(const std::string& name) {
  std::u32string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    const size_t length = DecodeUtf8(name, i, &c);
    // A byte that is no part of a character stands for itself, apart from
    // every character.
    out.push_back(length ? FoldCase(c) : kRawByte + static_cast<unsigned char>(name[i]));
    i += length ? length : 1;
  }
  return out;
}

bool HasSearchWildcard(const std::string& s, size_t end) { return s.find_first_of("*?") < end; }

// Wildcard match with one backtracking point: the latest '*' and the name
// position it was tried against.
bool SearchMatches(const std::u32string& pattern, const std::u32string& name) {
  size_t p = 0, n = 0;
  size_t star = std::u32string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}
