// Desktop dialogs on Linux: when they are asked for, and the argument vector
// each dialog program gets, with texts that mean something to a shell, to
// markup or to backslash escapes.
#include "platform/dialog_linux.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace {
using Arguments = std::vector<std::string>;

// A file name as hostile as a file name gets, in a two-line error box.
const std::string kHostileText =
    "Bad file.\r\n/tmp/a<b>&amp; \"q\" 'r' $(touch x) `id` \\n  two  blanks\nnext.til";
// Only the CR LF pair changes; the backslash followed by n is two ordinary characters, not a line
// break, and must survive as such.
const std::string kHostileLines =
    "Bad file.\n/tmp/a<b>&amp; \"q\" 'r' $(touch x) `id` \\n  two  blanks\nnext.til";

// The whole vector is compared, since order and splitting matter: text and option share one
// argument, so blanks, quotes and a leading "-" cannot split off.
TEST(DialogCommand, ZenityShowsTheTextAsPlainText) {
  const DialogCommand info = DialogCommandFor(DialogProgram::kZenity, "Operation succesful.",
                                              "Quorvel", kMbOk | kMbIconInformation);
  EXPECT_EQ(info.program, "zenity");
  EXPECT_EQ(info.arguments,
            (Arguments{"--info", "--title=Quorvel", "--no-markup", "--text=Operation succesful."}));
  // An empty input makes RunDialog connect standard input to /dev/null instead of a pipe.
  EXPECT_EQ(info.input, "");

  const DialogCommand error =
      DialogCommandFor(DialogProgram::kZenity, kHostileText, "Quorvel", kMbOk | kMbIconError);
  EXPECT_EQ(error.arguments,
            (Arguments{"--error", "--title=Quorvel", "--no-markup", "--text=" + kHostileLines}));
}

// The "&" of "&amp;" is itself replaced, giving "&#38;amp;", so the user sees "&amp;" and not "&".
// The dollar sign and backquotes stay as they are, because the program is started without a shell.
TEST(DialogCommand, KdialogGetsEveryMeaningfulCharacterAsAReference) {
  const DialogCommand info =
      DialogCommandFor(DialogProgram::kKdialog, "Usage 1:  x", "Quorvel", kMbIconInformation);
  EXPECT_EQ(info.program, "kdialog");
  EXPECT_EQ(info.arguments,
            (Arguments{"--title", "Quorvel", "--msgbox",
                       "<qt><p style=\"white-space:pre-wrap\">Usage 1:  x</p></qt>"}));

  // The line feed becomes <br>, while the typed backslash and n become "&#92;n" and stay visible;
  // double blanks are kept by the pre-wrap style.
  const DialogCommand error =
      DialogCommandFor(DialogProgram::kKdialog, kHostileText, "Quorvel", kMbIconError);
  EXPECT_EQ(
      error.arguments,
      (Arguments{"--title", "Quorvel", "--error",
                 "<qt><p style=\"white-space:pre-wrap\">Bad file.<br>/tmp/a&#60;b&#62;&#38;amp;"
                 " &#34;q&#34; &#39;r&#39; $(touch x) `id` &#92;n  two  blanks<br>next.til"
                 "</p></qt>"}));
}

// The text must appear in the input alone; the final "-file", "-" pair tells xmessage to read it
// from there. The arguments hold no sign of the error icon.
TEST(DialogCommand, XmessageReadsTheTextFromStandardInput) {
  const DialogCommand error =
      DialogCommandFor(DialogProgram::kXmessage, kHostileText, "Quorvel", kMbIconError);
  EXPECT_EQ(error.program, "xmessage");
  const Arguments expected{"-title", "Quorvel", "-buttons", "OK:0", "-default",
                           "OK",     "-center", "-file",    "-"};
  EXPECT_EQ(error.arguments, expected);
  EXPECT_EQ(error.input, kHostileLines);
  // A text that looks like an option stays text.
  EXPECT_EQ(
      DialogCommandFor(DialogProgram::kXmessage, "-file /etc/passwd", "Quorvel", kMbIconInformation)
          .input,
      "-file /etc/passwd");
}

// GTK and Qt take UTF-8 only: each byte outside a valid character becomes
// U+FFFD; valid characters of every length pass unchanged.
TEST(DialogCommand, InvalidUtf8BecomesReplacementCharacters) {
  // One replacement stands for each rejected byte, not for each broken sequence, because
  // AsValidUtf8 moves on by one byte after a failure. E0 80 AF thus gives three: E0 starts no
  // valid character here, and 80 and AF cannot start one. ED A0 80 would be U+D800, a surrogate,
  // and F4 90 80 80 would be 0x110000, one past the last code point.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Latin-1 caf\xE9.til", "Latin-1 caf" + fffd + ".til"},
      {"cut \xE2\x82", "cut " + fffd + fffd},
      {"overlong \xC0\xAF \xE0\x80\xAF", "overlong " + fffd + fffd + " " + fffd + fffd + fffd},
      {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
      {"too high \xF4\x90\x80\x80", "too high " + fffd + fffd + fffd + fffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text is zenity's last argument, so back() picks it out.
    EXPECT_EQ(DialogCommandFor(DialogProgram::kZenity, c.text, "Quorvel", 0).arguments.back(),
              "--text=" + c.shown);
    // xmessage shows bytes as they are.
    EXPECT_EQ(DialogCommandFor(DialogProgram::kXmessage, c.text, "Quorvel", 0).input, c.text);
  }
}

// Sets or unsets environment variables for one test and restores them.
class EnvironmentScope {
 public:
  void Set(const char* name, const char* value) {
    const char* old = ::getenv(name);
    // The old value is copied before the change, since the pointer from getenv may not outlive it.
    // An unset variable is stored as nullopt, which keeps it apart from one set to an empty
    // string.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvironmentScope() {
    // Undone newest first, so a name set twice ends at its first value: with A changed from 1 to 2
    // to 3, the saved values 1, 2 are restored as 2, then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Either display is enough, but an empty one counts as missing. The variable is compared with
// exactly "1", so "yes" does not ask for dialogs.
TEST(DialogsRequested, OnlyWithTheVariableSetToOneAndADisplay) {
  struct Case {
    // A null pointer means the variable is unset for that case.
    const char *dialogs, *display, *wayland;
    bool requested;
  } cases[] = {
      {"1", ":0", nullptr, true},      {"1", nullptr, "wayland-0", true},
      {"1", nullptr, nullptr, false},  {"1", "", "", false},
      {nullptr, ":0", nullptr, false}, {"", ":0", nullptr, false},
      {"0", ":0", nullptr, false},     {"yes", ":0", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dialogs ? c.dialogs : "(unset)") + " " +
                 (c.display ? c.display : "(unset)") + " " + (c.wayland ? c.wayland : "(unset)"));
    // Declared inside the loop, so each case's changes are undone before the next begins. Setting
    // the variables for every case keeps the tester's own desktop session from deciding the
    // result.
    EnvironmentScope environment;
    environment.Set(kDialogsVariable, c.dialogs);
    environment.Set("DISPLAY", c.display);
    environment.Set("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(DialogsRequested(), c.requested);
  }
  // The name is set from outside the program, so a rename has to show up here.
  EXPECT_STREQ(kDialogsVariable, "QUORVEL_DIALOGS");
}

// The trailing colon adds an empty entry; it and the relative one are dropped by the search. The
// absolute directory is expected not to exist, so no program is found and no real dialog opens to
// block the test.
TEST(ShowDialog, NothingWhenNoDialogProgramIsOnPath) {
  EnvironmentScope environment;
  environment.Set("PATH", "/nonexistent:relative/dir:");
  EXPECT_EQ(ShowDialog("text", "Quorvel", kMbIconInformation), std::nullopt);
}
}  // namespace
