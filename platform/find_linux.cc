// Directory search on Linux: the mask's folder part (the current folder when
// it has none) is read with opendir/readdir, and each entry's name is matched
// against the last component of the mask.
//
// Matching: '*' is any run of bytes, '?' one character (one UTF-8 sequence),
// every other byte itself without regard to ASCII case. No other pattern
// syntax exists: "[", "\" and ":" are ordinary characters.
//
// Attribute word: 0x10 for a folder (symbolic links followed), 0x80 (normal)
// for everything else, a dangling link included. "." and ".." are delivered
// like any entry that matches; the caller leaves them out.
//
// Error codes, in errno terms: opendir's errno when the folder cannot be read
// (ENOENT and ENOTDIR when a folder on the path is missing or is a file),
// ENOENT when no entry matches, and 0 once readdir has no more entries. The
// quiet ones are 0, ENOENT and ENOTDIR.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "platform/file.h"
#include "platform/find.h"

// An open directory stream and the pattern its entries must match.
struct OsDirSearch {
  DIR* dir = nullptr;
  std::string pattern;
  ~OsDirSearch() {
    if (dir) {
      const int saved = errno;  // closing must not disturb an error being reported
      ::closedir(dir);
      errno = saved;
    }
  }
};

const OsFindHandle kInvalidFindHandle = nullptr;

namespace {
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes in the UTF-8 sequence that starts at s[i] (1 for a stray byte).
size_t CharLength(const std::string& s, size_t i) {
  size_t n = 1;
  if (static_cast<unsigned char>(s[i]) >= 0xC0)
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Wildcard match with one backtracking point: the latest '*' and the name
// position it was tried against.
bool MatchesMask(const std::string& pattern, const std::string& name) {
  size_t p = 0, n = 0;
  size_t star = std::string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && FoldCase(pattern[p]) == FoldCase(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      star_n += CharLength(name, star_n);
      n = star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

uint32_t AttributesOf(DIR* dir, const dirent& entry) {
  bool folder = entry.d_type == DT_DIR;
  if (entry.d_type == DT_UNKNOWN || entry.d_type == DT_LNK) {
    struct stat st;
    folder = ::fstatat(::dirfd(dir), entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }
  return folder ? kFileAttributeDirectory : kFileAttributeNormal;
}

// Reads on to the next matching entry. False at the end (errno 0) or on a
// failure of readdir (its errno).
bool ReadMatching(OsDirSearch& search, OsFindData& data) {
  for (;;) {
    errno = 0;  // readdir leaves errno alone at the end
    const dirent* entry = ::readdir(search.dir);
    if (!entry) return false;
    if (!MatchesMask(search.pattern, entry->d_name)) continue;
    data.attributes = AttributesOf(search.dir, *entry);
    data.name = entry->d_name;
    return true;
  }
}
}  // namespace

OsFindHandle OsFindFirst(const std::string& mask, OsFindData& data) {
  const size_t slash = mask.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : mask.substr(0, slash + 1);
  auto search = std::make_unique<OsDirSearch>();
  search->pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
  search->dir = ::opendir(folder.c_str());
  if (!search->dir) return kInvalidFindHandle;
  if (!ReadMatching(*search, data)) {
    if (errno == 0) errno = ENOENT;  // nothing matched
    return kInvalidFindHandle;
  }
  return search.release();
}

bool OsFindNext(OsFindHandle handle, OsFindData& data) {
  if (!handle) {
    errno = EBADF;
    return false;
  }
  return ReadMatching(*handle, data);
}

void OsFindClose(OsFindHandle handle) { delete handle; }

bool IsQuietFindError(uint32_t code) {
  return code == 0 || code == ENOENT || code == ENOTDIR;
}
