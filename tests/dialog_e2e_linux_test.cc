// The Linux program started as the desktop launcher starts it: with
// QUORVEL_DIALOGS=1, its boxes go to stand-in dialog programs on PATH that
// record how they were started. Also the options: --help, -h, --version,
// "--" and unknown ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support_frames.h"
#include "tests/test_support_process.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;
using Arguments = std::vector<std::string>;

// A stand-in dialog program: appends to $RECORD "start", its own name and
// its arguments, each ended by a NUL byte, then "stdin:" and what it read,
// then, after a pause, "closed". The pause shows whether the program waited.
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    "{ printf '%s\\0' start \"${0##*/}\" \"$@\"; printf 'stdin:'; /bin/cat; printf '\\0'; } "
    ">> \"$RECORD\"\n"
    "/bin/sleep 0.3\n"
    "printf 'closed\\0' >> \"$RECORD\"\n";

// One start of a dialog program, as recorded.
struct Shown {
  std::string program;
  Arguments arguments;
  std::string input;
  bool closed = false;
};

class DialogProgramTest : public ::testing::Test {
 protected:
  DialogProgramTest()
      : bin_(root_.Path() / "bin"),
        dialogs_(root_.Path() / "dialogs"),
        work_(root_.Path() / "work"),
        record_(root_.Path() / "record") {
    for (const fs::path& folder : {bin_, dialogs_, work_}) fs::create_directories(folder);
    program_ = bin_ / "quorvel";
    fs::copy_file(fs::absolute(QUORVEL_PROGRAM), program_);
    fs::copy_file(fs::absolute(QUORVEL_DEFAULT_PALETTE), bin_ / "QebPalette.bmp");
    for (const char* name : {"zenity", "kdialog", "xmessage"}) AddStandIn(name);
  }

  void AddStandIn(const std::string& name) {
    WriteFile(dialogs_ / name, kStandIn);
    fs::permissions(dialogs_ / name, fs::perms(0755));
  }

  // Runs the program in work_ with only the given environment besides
  // RECORD.
  child_process::Outcome Run(const Arguments& arguments, Arguments environment) {
    environment.push_back("RECORD=" + record_.string());
    return child_process::RunWithEnvironment(program_.string(), arguments, work_.string(),
                                             environment);
  }
  child_process::Outcome RunFromLauncher(const Arguments& arguments) {
    return Run(arguments, {"PATH=" + dialogs_.string(), "QUORVEL_DIALOGS=1", "DISPLAY=:99"});
  }

  // Every start recorded so far; the record is then cleared.
  std::vector<Shown> TakeRecord() {
    std::vector<Shown> shown;
    if (!fs::exists(record_)) return shown;
    const std::string record = ReadFile(record_);
    fs::remove(record_);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1)
      fields.push_back(record.substr(start, end - start));
    EXPECT_EQ(start, record.size()) << "record not ended by a NUL byte";
    // start, name, arguments..., stdin:..., closed
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == "start" && i + 1 < fields.size()) {
        shown.push_back({fields[++i], {}, "", false});
        while (++i < fields.size() && fields[i].rfind("stdin:", 0) != 0)
          shown.back().arguments.push_back(fields[i]);
        if (i < fields.size()) shown.back().input = fields[i].substr(6);
      } else if (fields[i] == "closed" && !shown.empty()) {
        shown.back().closed = true;
      } else {
        ADD_FAILURE() << "unexpected record field " << fields[i];
      }
    }
    return shown;
  }

  ScratchFolder root_;
  fs::path bin_, dialogs_, work_, record_, program_;
};

TEST_F(DialogProgramTest, FirstOfZenityKdialogXmessageShowsTheBoxAndIsWaitedFor) {
  const Bytes til = TilFile(2, 3, 3);
  WriteFile(work_ / "a.til", til);
  struct Case {
    const char* removed;  // the stand-in removed before this run
    Shown expected;
  } cases[] = {
      {nullptr,
       {"zenity",
        {"--info", "--title=Quorvel", "--no-markup", "--text=Operation succesful."},
        "",
        true}},
      {"zenity",
       {"kdialog",
        {"--title", "Quorvel", "--msgbox",
         "<qt><p style=\"white-space:pre-wrap\">Operation succesful.</p></qt>"},
        "",
        true}},
      {"kdialog",
       {"xmessage",
        {"-title", "Quorvel", "-buttons", "OK:0", "-default", "OK", "-center", "-file", "-"},
        "Operation succesful.",
        true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.program);
    if (c.removed) fs::remove(dialogs_ / c.removed);
    const auto outcome = RunFromLauncher({"a.til"});
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    // "closed" is there: the program returned only after the dialog did.
    const std::vector<Shown> shown = TakeRecord();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].program, c.expected.program);
    EXPECT_EQ(shown[0].arguments, c.expected.arguments);
    EXPECT_EQ(shown[0].input, c.expected.input);
    EXPECT_TRUE(shown[0].closed);
  }
  EXPECT_EQ(FrameEntries(work_ / "a.til.cadres"),
            (std::vector<std::string>{"0000.bmp", "0001.bmp"}));

  // With none of them there, the box goes to the terminal.
  fs::remove(dialogs_ / "xmessage");
  const auto outcome = RunFromLauncher({"a.til"});
  EXPECT_EQ(outcome.out, "Operation succesful.\n");
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_TRUE(TakeRecord().empty());
}

TEST_F(DialogProgramTest, ProgramsThatCannotBeStartedAreSkipped) {
#ifdef QUORVEL_PROGRAM_EMULATOR
  // User-mode emulation turns the spawn's shared-memory child into a copy, so
  // an exec failure of the child never reaches the program.
  GTEST_SKIP() << "exec failures of a spawned child are not reported under the emulator";
#endif
  // Not executable, a folder, and a file that exec refuses: the next
  // program on the list shows the box.
  WriteFile(dialogs_ / "zenity", kStandIn);
  fs::permissions(dialogs_ / "zenity", fs::perms(0644));
  fs::remove(dialogs_ / "kdialog");
  fs::create_directories(dialogs_ / "kdialog");
  const fs::path other = root_.Path() / "other";
  fs::create_directories(other);
  WriteFile(other / "kdialog", "not a program");
  fs::permissions(other / "kdialog", fs::perms(0755));
  const auto outcome = Run({}, {"PATH=" + other.string() + ":" + dialogs_.string(),
                                "QUORVEL_DIALOGS=1", "WAYLAND_DISPLAY=wayland-0"});
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out, "");
  const std::vector<Shown> shown = TakeRecord();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].program, "xmessage");
  // The usage box, its lines joined by line feeds.
  EXPECT_EQ(shown[0].input.substr(0, 48),
            "Quorvel v" QUORVEL_VERSION "\nUsage 1:  Quorvel.exe Target.til\n");
}

TEST_F(DialogProgramTest, HostileFileNameShowsAsWrittenAndRunsNothing) {
  // Truncated, so that the error box names it.
  const std::string name = "a<b>&amp; \"q\" '$(touch pwned)' `touch pwned2` \\n\nline2.til";
  WriteFile(work_ / name, "xx");
  const auto outcome = RunFromLauncher({name});
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  const std::vector<Shown> shown = TakeRecord();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].arguments,
            (Arguments{"--error", "--title=Quorvel", "--no-markup",
                       "--text=TIL data is truncated: the file has 2 bytes, fewer than its 6-byte "
                       "header.\n" +
                           name}));
  EXPECT_TRUE(shown[0].closed);
  for (const fs::path& folder : {work_, dialogs_, bin_, root_.Path()})
    for (const char* made : {"pwned", "pwned2"}) EXPECT_FALSE(fs::exists(folder / made)) << folder;
}

TEST_F(DialogProgramTest, TerminalWithoutTheVariableOrADisplay) {
  struct Case {
    const char* what;
    Arguments environment;
  } cases[] = {
      {"no variable", {"PATH=" + dialogs_.string(), "DISPLAY=:99"}},
      {"variable not 1", {"PATH=" + dialogs_.string(), "QUORVEL_DIALOGS=yes", "DISPLAY=:99"}},
      {"no display", {"PATH=" + dialogs_.string(), "QUORVEL_DIALOGS=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = Run({"missing.til"}, c.environment);
    EXPECT_EQ(outcome.out, "Operation succesful.\n");
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_TRUE(TakeRecord().empty());
  }
}

TEST_F(DialogProgramTest, HelpAndVersionAnswerOnStandardOutput) {
  const auto usage = Run({}, {});
  ASSERT_EQ(usage.exit_status, 0);
  ASSERT_EQ(usage.out.substr(0, 15), "Quorvel v" QUORVEL_VERSION "\n");
  // The help is the usage text, then the lines of the thumbnailer mode.
  const std::string help = Run({"--help"}, {}).out;
  const std::string usage_lines = usage.out.substr(0, usage.out.size() - 1);
  EXPECT_EQ(help.substr(0, usage_lines.size()), usage_lines);
  EXPECT_NE(help.find("\n  quorvel --thumbnail SIZE INPUT OUTPUT\n", usage_lines.size()),
            std::string::npos);
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    // Even from the launcher: the answer goes where the question came from.
    const auto outcome = RunFromLauncher({option, "ignored.til"});
    EXPECT_EQ(outcome.out, help);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_status, 0);
  }
  const auto version = RunFromLauncher({"--version"});
  EXPECT_EQ(version.out, "Quorvel v" QUORVEL_VERSION "\n");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_TRUE(TakeRecord().empty());
  EXPECT_TRUE(Entries(work_).empty());

  // Options count anywhere before "--"; a name that starts with "-" follows
  // "--" or is written as a path.
  for (const Arguments& arguments :
       {Arguments{"missing.til", "--help"}, Arguments{"-h", "--bogus"}, Arguments{"-help"}}) {
    SCOPED_TRACE(arguments[0]);
    const auto outcome = Run(arguments, {});
    EXPECT_EQ(outcome.out, help);
    EXPECT_EQ(outcome.exit_status, 0);
  }
  for (const Arguments& arguments :
       {Arguments{"--", "--help"}, Arguments{"./--help"}, Arguments{"-"}}) {
    SCOPED_TRACE(arguments.back());
    const auto outcome = Run(arguments, {});
    EXPECT_EQ(outcome.out, "Operation succesful.\n");
    EXPECT_EQ(outcome.exit_status, 0);
  }
}

// An unknown option is refused as GNU tools refuse one, before anything is
// read or written: it is never taken for a name that matches nothing.
TEST_F(DialogProgramTest, UnknownOptionsAreRefusedWithStatusTwo) {
  WriteFile(work_ / "x.til", TilFile(1, 2, 2));
  struct Case {
    Arguments arguments;
    const char* complaint;
  } cases[] = {
      {{"--frames", "x.til"}, "unrecognized option '--frames'"},
      {{"x.til", "--HELP"}, "unrecognized option '--HELP'"},
      {{"--help "}, "unrecognized option '--help '"},
      {{"-qh"}, "invalid option -- 'q'"},
      {{"--version=1"}, "option '--version' doesn't allow an argument"},
      {{"-x.til"}, "invalid option -- 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    // From the launcher too: the answer goes to the terminal, no dialog.
    const auto outcome = RunFromLauncher(c.arguments);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, std::string("quorvel: ") + c.complaint +
                               "\nTry 'quorvel --help' for more information.\n");
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_TRUE(TakeRecord().empty());
    EXPECT_EQ(Entries(work_), Arguments{"x.til"});
  }
  // "--" ends the options: a file whose name starts with "-" unpacks.
  WriteFile(work_ / "-x.til", TilFile(1, 2, 2));
  const auto dashed = Run({"--", "-x.til"}, {});
  EXPECT_EQ(dashed.out, "Operation succesful.\n");
  EXPECT_TRUE(fs::exists(work_ / "-x.til.cadres" / "0000.bmp"));
}
}  // namespace
