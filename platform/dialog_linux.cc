#include "platform/dialog_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/box_text.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/utf8.h"

extern char** environ;

const char* const kDialogsVariable = "QUORVEL_DIALOGS";

namespace {
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// GTK and Qt take their arguments as UTF-8, and zenity refuses to start on
// anything else; a byte that is no part of a valid UTF-8 character (a file
// name in a legacy code page) shows as U+FFFD instead.
std::string AsValidUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t code;
    const size_t length = DecodeUtf8(text, i, &code);
    if (length == 0) out += kReplacementCharacter;
    out.append(text, i, length);
    i += length ? length : 1;
  }
  return out;
}

// kdialog hands its text to Qt, which takes a text that looks like markup
// for rich text, and kdialog itself reads backslash escapes in some texts.
// The text is therefore always given as rich text in which every character
// that means something to either is a character reference, line breaks are
// <br>, and blanks keep their width.
std::string AsKdialogRichText(const std::string& text) {
  std::string out = "<qt><p style=\"white-space:pre-wrap\">";
  for (const char c : AsValidUtf8(text)) {
    switch (c) {
      case '<':
        out += "&#60;";
        break;
      case '>':
        out += "&#62;";
        break;
      case '&':
        out += "&#38;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\\':
        out += "&#92;";
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out += c;
    }
  }
  return out + "</p></qt>";
}

// The directories of PATH that are searched for a dialog program. Only
// absolute ones: a relative entry would take a program of that name from
// whatever folder the user's files are in.
std::vector<std::string> SearchDirectories() {
  const char* path = std::getenv("PATH");
  const std::string value = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> directories;
  size_t start = 0;
  for (;;) {
    const size_t end = value.find(':', start);
    const std::string entry = value.substr(start, end == std::string::npos ? end : end - start);
    if (!entry.empty() && entry[0] == '/') directories.push_back(entry);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return directories;
}

bool IsExecutableFile(const std::string& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

// posix_spawn's file actions, destroyed on every way out.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Writes the whole input to the dialog program. A program that quits
// without reading it must not end this one with SIGPIPE: the signal is
// ignored while writing, and the write then fails with EPIPE.
void WriteInput(int fd, const std::string& input) {
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous);
  const char* data = input.data();
  size_t left = input.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
}

// Starts one dialog program, file being its full name, and waits until it
// ends. False when it could not be started.
bool RunDialog(const std::string& file, const DialogCommand& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& a : command.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnActions actions;
  FileHandle read_end, write_end;
  if (!command.input.empty()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = FileHandle(fds[0]);
    write_end = FileHandle(fds[1]);
    posix_spawn_file_actions_adddup2(actions.Get(), read_end.Get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  pid_t pid = 0;
  if (posix_spawn(&pid, file.c_str(), actions.Get(), nullptr, argv.data(), environ) != 0)
    return false;
  read_end = FileHandle();
  if (!command.input.empty()) WriteInput(write_end.Get(), command.input);
  write_end = FileHandle();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return true;
}
}  // namespace

bool DialogsRequested() {
  const char* value = std::getenv(kDialogsVariable);
  if (value == nullptr || std::string(value) != "1") return false;
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

DialogCommand DialogCommandFor(DialogProgram program, const std::string& text,
                               const std::string& caption, uint32_t flags) {
  const std::string lines = BoxTextWithLineFeeds(text);
  switch (program) {
    case DialogProgram::kZenity:
      // One argument per option and value, so that a text beginning with
      // "-" is still the value; --no-markup shows it as plain text.
      return {"zenity",
              {IsErrorBox(flags) ? "--error" : "--info", "--title=" + AsValidUtf8(caption),
               "--no-markup", "--text=" + AsValidUtf8(lines)},
              ""};
    case DialogProgram::kKdialog:
      return {"kdialog",
              {"--title", AsValidUtf8(caption), IsErrorBox(flags) ? "--error" : "--msgbox",
               AsKdialogRichText(lines)},
              ""};
    case DialogProgram::kXmessage:
      // xmessage has no icons. Its text is read from standard input, where
      // nothing in it is taken for an option; an empty text is one blank
      // line.
      return {"xmessage",
              {"-title", caption, "-buttons", "OK:0", "-default", "OK", "-center", "-file", "-"},
              lines.empty() ? "\n" : lines};
  }
  return {};
}

std::optional<int> ShowDialog(const std::string& text, const std::string& caption, uint32_t flags) {
  const std::vector<std::string> directories = SearchDirectories();
  for (const DialogProgram program :
       {DialogProgram::kZenity, DialogProgram::kKdialog, DialogProgram::kXmessage}) {
    const DialogCommand command = DialogCommandFor(program, text, caption, flags);
    for (const std::string& directory : directories) {
      const std::string file = directory + "/" + command.program;
      if (IsExecutableFile(file) && RunDialog(file, command)) return kIdOk;
    }
  }
  return std::nullopt;
}
