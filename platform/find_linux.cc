// Directory search on Linux: the mask's folder part (the current folder when
// it has none) is read with opendir/readdir, and each entry's name is matched
// against the last component of the mask.
//
// Matching is find_mask.cc's (see find.h); the upper case of letters beyond
// ASCII is the C.UTF-8 locale's, whatever locale the process runs in.
//
// A last component without wildcards names one file: the entry of exactly
// that name when there is one, otherwise the first entry that matches it
// without regard to case. Wildcards in the folder part are refused with
// EINVAL, as the Windows search refuses them (ERROR_INVALID_NAME).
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
#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <memory>

#include "platform/file.h"
#include "platform/find.h"
#include "platform/paths.h"

// An open directory stream and the pattern its entries must match.
struct OsDirSearch {
  DIR* dir = nullptr;
  std::u32string pattern;  // the last component, folded
  bool single = false;     // a name without wildcards: one entry at most
  bool done = false;
  ~OsDirSearch() {
    if (dir) {
      const int saved = errno;  // closing must not disturb an error being reported
      ::closedir(dir);
      errno = saved;
    }
  }
};

const OsFindHandle kInvalidFindHandle = nullptr;

const uint32_t kOsSearchEnded = 0;
const uint32_t kOsBadMask = EINVAL;

namespace {
// The upper-case mapping of the C.UTF-8 locale, made once; null when the
// system lacks that locale.
locale_t CaseLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}
}  // namespace

char32_t OsUpperCase(char32_t c) {
  const locale_t locale = CaseLocale();
  return locale ? static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), locale)) : c;
}

namespace {
// The entry's attribute word, from the type readdir gives; a link (or an
// unknown type) is looked up to see whether it leads to a folder.
uint32_t AttributesOf(DIR* dir, const char* name, unsigned char type) {
  bool folder = type == DT_DIR;
  if (type == DT_UNKNOWN || type == DT_LNK) {
    struct stat st;
    folder = ::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }
  return folder ? kFileAttributeDirectory : kFileAttributeNormal;
}

// Reads on to the next matching entry. False at the end (errno 0) or on a
// failure of readdir (its errno).
bool ReadMatching(OsDirSearch& search, OsFindData& data) {
  if (search.done) {
    errno = 0;
    return false;
  }
  for (;;) {
    errno = 0;  // readdir leaves errno alone at the end
    const dirent* entry = ::readdir(search.dir);
    if (!entry) return false;
    if (!SearchMatches(search.pattern, FoldedForSearch(entry->d_name))) continue;
    data.attributes = AttributesOf(search.dir, entry->d_name, entry->d_type);
    data.name = entry->d_name;
    search.done = search.single;
    return true;
  }
}

// The entry of exactly the name, when there is one.
bool FindExact(OsDirSearch& search, const std::string& name, OsFindData& data) {
  struct stat st;
  if (name.empty() || ::fstatat(::dirfd(search.dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  data.attributes = AttributesOf(search.dir, name.c_str(),
                                 S_ISLNK(st.st_mode)   ? DT_LNK
                                 : S_ISDIR(st.st_mode) ? DT_DIR
                                                       : DT_REG);
  data.name = name;
  search.done = true;
  return true;
}
}  // namespace

OsFindHandle OsFindFirst(const std::string& mask, OsFindData& data) {
  const size_t slash = mask.rfind('/');
  if (slash != std::string::npos && HasSearchWildcard(mask, slash)) {
    errno = EINVAL;  // wildcards belong in the last component only
    return kInvalidFindHandle;
  }
  const std::string folder = FolderPartOf(mask);
  const std::string name = slash == std::string::npos ? mask : mask.substr(slash + 1);
  auto search = std::make_unique<OsDirSearch>();
  search->pattern = FoldedForSearch(name);
  search->single = !HasSearchWildcard(name, name.size());
  search->dir = ::opendir(folder.c_str());
  if (!search->dir) return kInvalidFindHandle;
  if (!(search->single && FindExact(*search, name, data)) && !ReadMatching(*search, data)) {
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

bool IsQuietFindError(uint32_t code) { return code == 0 || code == ENOENT || code == ENOTDIR; }
