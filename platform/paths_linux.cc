/*
 * Works on POSIX names: takes the folder part, makes a name absolute, and tests or creates one
 * folder. ExpandFileName puts the current folder before a relative name, then resolves the
 * components as text, so a symbolic link before ".." is not followed. DirectoryExists does ask the
 * disk, and follows links.
 */
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/paths.h"

const char* const kSplitDelimiters = "/";
const char* const kTrailingDelimiters = "/";
const char kPathDelimiter = '/';

bool SystemChangesName(const std::string&) { return false; }
void RefuseNameTheSystemChanges(const std::string&) {}

std::string FolderPartOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? "./" : name.substr(0, slash + 1);
}

std::string ExpandFileName(const std::string& name) {
  std::string path;
  if (name.empty() || name[0] != '/') {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
      // ERANGE alone means a short buffer; after any other failure the name comes back unchanged.
      if (errno != ERANGE) return name;
      cwd.resize(cwd.size() * 2);
    }
    path = cwd.data();
    path += '/';
  }
  path += name;
  // Resolve "." and ".." by the names alone, as the Windows call does.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      // At the root ".." has nothing to remove: "/../a" gives "/a", and "/a/../b" gives "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    out += '/';
    out += p;
  }
  if (out.empty()) out.push_back('/');
  // A name that ends in a delimiter keeps it.
  if (out.size() > 1 && !name.empty() && name.back() == '/') out += '/';
  return out;
}

bool DirectoryExists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& name) { return ::mkdir(name.c_str(), 0777) == 0; }
