#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os.h"

const char* const kSplitDelimiters = "/";
const char* const kTrailingDelimiters = "/";
const char kPathDelimiter = '/';

uint32_t LastOSError() { return static_cast<uint32_t>(errno); }
void SetLastOSError(uint32_t code) { errno = static_cast<int>(code); }

const uint32_t kOsErrorFileTooLarge = EFBIG;

std::string SysErrorMessage(uint32_t code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  std::string s(text ? text : "");
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    if (c <= ' ' || c == '.') s.pop_back(); else break;
  }
  return s;
}

std::string ExpandFileName(const std::string& name) {
  std::string path;
  if (name.empty() || name[0] != '/') {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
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
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  // A name that ends in a delimiter keeps it.
  if (out.size() > 1 && !name.empty() && name.back() == '/') out += '/';
  return out;
}

bool DirectoryExists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& name) { return ::mkdir(name.c_str(), 0777) == 0; }

std::string ExecutableFileName() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

TMbcsByteType ByteType(const std::string&, int) { return TMbcsByteType::mbSingleByte; }

namespace {
MessageBoxSink g_sink = nullptr;

// The box's text on the terminal: CR LF shown as a line break, and one line
// break after the text. False when the text could not be written whole.
bool WriteBoxText(FILE* out, const std::string& text) {
  std::string shown;
  shown.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown += text[i];
  }
  shown += '\n';
  const bool written = std::fwrite(shown.data(), 1, shown.size(), out) == shown.size();
  return std::fflush(out) == 0 && written;
}
}  // namespace

void SetMessageBoxSink(MessageBoxSink sink) { g_sink = sink; }

int PlatformMessageBox(void* owner, const std::string& text,
                       const std::string& caption, uint32_t flags) {
  if (g_sink) return g_sink(owner, text, caption, flags);
  // An error box goes to standard error, every other box to standard output;
  // the caption is not shown. A text that cannot be written is a box that
  // could not be shown.
  constexpr uint32_t kIconMask = 0xF0;
  FILE* out = (flags & kIconMask) == kMbIconError ? stderr : stdout;
  return WriteBoxText(out, text) ? kIdOk : 0;
}
