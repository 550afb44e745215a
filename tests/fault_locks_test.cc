// Runs that meet in one folder or one TIL file, end to end: a folder that
// another run holds, a file system that takes no locks, a run stopped in
// its work, a pack stopped in its replace, and packs into one file started
// together. Nothing is ever lost or mixed.
//
// Why the real system: the locks are the kernel's locks between processes
// (flock on folders and files), taken by separate runs of the program, one
// of them stopped at a chosen step by a preloaded library; the folder locks
// are not behind the program's disk.
#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support_boxes.h"
#include "tests/test_support_fault.h"
#include "tests/test_support_frames.h"
#include "til/frame_names.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

// A folder that another run holds, as the test holds it here: a run that
// would write it, or read it while another writes it, stops at once with a
// box that says so, and nothing in the folder or beside it changes. Packs
// share a folder they read.
TEST_F(FaultTest, RunsThatMeetAFolderInUseChangeNothing) {
  const Bytes til = TilFile(2, 4, 3);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* held;  // relative to the work folder
    int lock;
    std::string message;  // empty: the run succeeds
    std::string current;
  };
  const std::string cadres = (work_ / "a.til.cadres").string();
  const std::string out = (work_ / "out").string();
  const Case cases[] = {
      {"unpack meets a writer",
       {"a.til"},
       "a.til.cadres",
       LOCK_EX,
       "Another run of Quorvel is writing the folder \"" + cadres + "\"",
       "a.til"},
      {"unpack meets a pack",
       {"a.til"},
       "a.til.cadres",
       LOCK_SH,
       "Another run of Quorvel is reading the folder \"" + cadres + "\"",
       "a.til"},
      {"preview meets a writer",
       {"in", "out"},
       "out",
       LOCK_EX,
       "Another run of Quorvel is writing the folder \"" + out + "\"",
       ""},
      {"pack meets a writer",
       {"a.til.cadres"},
       "a.til.cadres",
       LOCK_EX,
       "Another run of Quorvel is writing the folder \"" + cadres + "\"",
       "a.til.cadres"},
      {"pack meets a pack", {"a.til.cadres"}, "a.til.cadres", LOCK_SH, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_);
    fs::create_directories(work_ / "in");
    fs::create_directories(work_ / "out");
    WriteFile(work_ / "a.til", til);
    WriteFile(work_ / "in" / "b.til", til);
    WriteFrames(work_ / "a.til.cadres", colours_, til, 4, 3, 2);
    const fs::path frame1 = work_ / "a.til.cadres" / FrameName(1);
    // A refused run must leave the other run's bytes as they are; the pack
    // that shares the folder reads the frame whole.
    if (!c.message.empty()) WriteFile(frame1, "the other run's bytes");
    const Bytes frame1_before = ReadFile(frame1);
    const std::vector<std::string> entries = Entries(work_);
    const int fd = ::open((work_ / c.held).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, c.lock | LOCK_NB), 0);
    const RunResult run = Start(c.arguments);
    ::close(fd);
    if (c.message.empty()) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(ReadFile(work_ / "a.til"), til);
      EXPECT_EQ(ReadFile(work_ / "a.til.bak"), til);
      continue;
    }
    ExpectError(run, c.message, c.current);
    EXPECT_EQ(Entries(work_), entries);
    EXPECT_EQ(ReadFile(frame1), frame1_before);
    EXPECT_EQ(Entries(work_ / "out"), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(work_ / "a.til"), til);
  }
}

// A file system that takes no locks (flock fails with ENOLCK or EOPNOTSUPP
// on some network and FUSE mounts) is written and read as if there were no
// locks at all: every run succeeds and leaves no file of its own behind.
// One failing call, but on a lock: the preloaded library fails flock in the
// program, which takes its locks with the system's calls, not its disk's.
TEST_F(FaultTest, AFolderThatTakesNoLockIsUsedWithoutOne) {
  if (!kFailLockLibrary) GTEST_SKIP() << kNoPreloadedLibrary;
  const Bytes til = TilFile(3, 4, 3);
  for (const char* error : {"ENOLCK", "EOPNOTSUPP"}) {
    SCOPED_TRACE(error);
    fs::remove_all(work_);
    fs::create_directories(work_ / "in");
    WriteFile(work_ / "a.til", til);
    WriteFile(work_ / "in" / "b.til", til);
    const RunSetup setup = Preloaded(kFailLockLibrary, {std::string("QUORVEL_FAIL_LOCK=") + error});
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"a.til"}, {"in", "out"}, {"a.til.cadres"}}) {
      SCOPED_TRACE(arguments[0]);
      const RunResult run = Start(arguments, false, setup);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.exit_status, 0);
    }
    ExpectFrames(work_ / "a.til.cadres", til, 4, 3, 3);
    EXPECT_EQ(FrameEntries(work_ / "a.til.cadres"),
              (std::vector<std::string>{"0000.bmp", "0001.bmp", "0002.bmp"}));
    EXPECT_EQ(Entries(work_ / "out"), std::vector<std::string>{"b.til.bmp"});
    EXPECT_EQ(ReadFile(work_ / "a.til"), til);
    EXPECT_EQ(Entries(work_),
              (std::vector<std::string>{"a.til", "a.til.bak", "a.til.cadres", "in", "out"}));
  }
}

// A run holds its folder for the whole of its work, not only while it
// looks: a pack stopped in the middle of replacing its TIL file still holds
// the frames folder, so an unpack into that folder is refused and changes
// nothing; once the pack goes on, it finishes as if alone.
TEST_F(FaultTest, RunStoppedInItsWorkStillHoldsItsFolder) {
  if (!kKillAtStepLibrary) GTEST_SKIP() << kNoPreloadedLibrary;
  const Bytes til = TilFile(2, 4, 3);
  // Of the same shape, which a pack keeps.
  const Bytes previous = TilHeaderBytes(2, 4, 3) + Bytes(24, 'p');
  WriteFrames(work_ / "a.til.cadres", colours_, til, 4, 3, 2);
  WriteFile(work_ / "a.til", previous);
  const fs::path log = root_.Path() / "steps";
  const RunSetup setup = Preloaded(
      kKillAtStepLibrary, {"QUORVEL_STOP_BEFORE_STEP=1", "QUORVEL_STEP_LOG=" + log.string()});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The pack, in a child of its own that reports only whether it succeeded.
    const RunResult pack = RunProgram(program_, {"a.til.cadres"}, work_, false, setup);
    ::_exit(pack.exit_status == 0 && pack.out == "Operation succesful.\n" ? 0 : 1);
  }
  // The pack logs its process id just before it stops at its first step.
  pid_t stopped = 0;
  for (int wait = 0; wait < 100 * kRunSeconds && stopped == 0; ++wait) {
    std::istringstream lines(fs::exists(log) ? ReadFile(log) : Bytes());
    for (std::string call, what; lines >> call >> what;)
      if (call == "stopped") stopped = static_cast<pid_t>(std::stol(what));
    if (stopped == 0) ::usleep(10000);
  }
  if (stopped == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    FAIL() << "the pack did not reach its first step";
  }
  const std::vector<std::string> frames = Entries(work_ / "a.til.cadres");
  ExpectError(
      Start({"a.til"}),
      "Another run of Quorvel is reading the folder \"" + (work_ / "a.til.cadres").string() + "\"",
      "a.til");
  EXPECT_EQ(Entries(work_ / "a.til.cadres"), frames);
  ExpectFrames(work_ / "a.til.cadres", til, 4, 3, 2);

  ASSERT_EQ(::kill(stopped, SIGCONT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pack failed";
  EXPECT_EQ(ReadFile(work_ / "a.til"), til);
  EXPECT_EQ(ReadFile(work_ / "a.til.bak"), previous);
}

// Starts a pack of `folder` in a child process of its own, stopped before
// step `step` of its replace when step is above 0; the child exits 0 when
// the pack succeeded, 2 when it was refused as another run's target, else 1.
pid_t StartPack(const std::string& program, const fs::path& work, const std::string& folder,
                const fs::path& target, const RunSetup& setup) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  const RunResult pack = RunProgram(program, {folder}, work, false, setup);
  const std::string refused =
      "Another run of Quorvel is writing the file \"" + target.string() + "\".";
  ::_exit(pack.exit_status == 0 && pack.out == "Operation succesful.\n" ? 0
          : pack.exit_status == 1 && pack.err.rfind(refused, 0) == 0    ? 2
                                                                        : 1);
}

// The exit status of a child that StartPack started.
int PackStatus(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A pack stopped at each step of its replace (its new file flushed, named,
// the old file's second name made, the moves) while a second pack of the
// same target runs: the second is refused, as the target is the first
// one's until its last move, and changes nothing; the first then finishes
// as if alone, so the old file is the backup. With hard links and unnamed
// files, without hard links, and without unnamed files.
TEST_F(FaultTest, PackStoppedInItsReplaceRefusesASecondPackOfTheTarget) {
  if (!kKillAtStepLibrary) GTEST_SKIP() << kNoPreloadedLibrary;
  const Bytes til = WriteHeroFrames(2, 4, 2);
  const fs::path target = work_ / "hero.til", backup = work_ / "hero.til.bak";
  const fs::path log = root_.Path() / "steps.log";
  constexpr int kMostSteps = 20;  // a run that never ends its steps fails here
  for (const char* system :
       {"QUORVEL_NO_HARD_LINKS=", "QUORVEL_NO_HARD_LINKS=1", "QUORVEL_NO_TMPFILE=1"}) {
    for (int step = 1;; ++step) {
      SCOPED_TRACE(std::string(system) + ", stopped before step " + std::to_string(step));
      ASSERT_LT(step, kMostSteps);
      WriteFile(target, "the previous file");
      WriteFile(backup, "its backup");
      fs::remove(log);
      const RunSetup setup =
          Preloaded(kKillAtStepLibrary, {"QUORVEL_STOP_BEFORE_STEP=" + std::to_string(step),
                                         "QUORVEL_STEP_LOG=" + log.string(), system});
      const pid_t first = StartPack(program_, work_, "hero.til.cadres", target, setup);
      ASSERT_GT(first, 0);
      // Stopped (its process id logged), or done without meeting the step.
      pid_t stopped = 0;
      int first_status = -1;
      for (int wait = 0; wait < 100 * kRunSeconds && stopped == 0; ++wait) {
        std::istringstream lines(fs::exists(log) ? ReadFile(log) : Bytes());
        for (std::string line; std::getline(lines, line);)
          if (line.rfind("stopped ", 0) == 0)
            stopped = static_cast<pid_t>(std::stol(line.substr(8)));
        if (stopped != 0) break;
        int status = 0;
        if (::waitpid(first, &status, WNOHANG) == first) {
          first_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          break;
        }
        ::usleep(10000);
      }
      if (stopped == 0) {
        ASSERT_EQ(first_status, 0) << "the pack neither stopped nor succeeded";
        ASSERT_GT(step, 1) << "the pack met no step";
        break;  // every step done: no stop met the run
      }
      const std::vector<std::string> during = Entries(work_);
      ExpectError(Start({"hero.til.cadres"}),
                  "Another run of Quorvel is writing the file \"" + target.string() + "\"",
                  "hero.til");
      EXPECT_EQ(Entries(work_), during) << "the second pack changed the folder";
      ASSERT_EQ(::kill(stopped, SIGCONT), 0);
      EXPECT_EQ(PackStatus(first), 0) << "the stopped pack failed";
      EXPECT_EQ(ReadFile(target), til);
      EXPECT_EQ(ReadFile(backup), "the previous file");
      EXPECT_EQ(Entries(work_),
                (std::vector<std::string>{"hero.til", "hero.til.bak", "hero.til.cadres"}));
    }
  }
}

// Two packs into one TIL file (b.til is a link to a.til) started together,
// round after round, meeting wherever they happen to: nothing is lost. One
// that is refused changes nothing; when both succeed, the target holds one
// new file and the backup the other; when one does, the target holds its
// file and the backup the old one. No other file is left.
TEST_F(FaultTest, PacksThatMeetNeverLoseAFile) {
  constexpr int kRounds = 300;
  const Bytes til_a = TilFile(2, 4, 2);
  Bytes til_b = til_a;
  for (size_t i = 6; i < til_b.size(); ++i) til_b[i] = static_cast<char>(til_b[i] + 1);
  WriteFrames(work_ / "a.til.cadres", colours_, til_a, 4, 2, 2);
  WriteFrames(work_ / "b.til.cadres", colours_, til_b, 4, 2, 2);
  fs::create_symlink("a.til", work_ / "b.til");
  const fs::path target = work_ / "a.til", backup = work_ / "a.til.bak";
  const std::vector<std::string> names{"a.til", "a.til.bak", "a.til.cadres", "b.til",
                                       "b.til.cadres"};
  std::map<std::string, int> outcomes;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFile(target, "the old file");
    WriteFile(backup, "the backup before");
    const pid_t a = StartPack(program_, work_, "a.til.cadres", target, {});
    const pid_t b = StartPack(program_, work_, "b.til.cadres", target, {});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    const int status_a = PackStatus(a), status_b = PackStatus(b);
    ASSERT_TRUE((status_a == 0 || status_a == 2) && (status_b == 0 || status_b == 2))
        << "a pack failed otherwise: " << status_a << ", " << status_b;
    const Bytes now = ReadFile(target), kept = ReadFile(backup);
    if (status_a == 0 && status_b == 0) {
      EXPECT_TRUE((now == til_a && kept == til_b) || (now == til_b && kept == til_a));
    } else if (status_a == 0 || status_b == 0) {
      EXPECT_TRUE(now == (status_a == 0 ? til_a : til_b));
      EXPECT_EQ(kept, "the old file");
    } else {
      EXPECT_EQ(now, "the old file");
      EXPECT_EQ(kept, "the backup before");
    }
    ASSERT_EQ(Entries(work_), names);
    ++outcomes[std::to_string(status_a) + "/" + std::to_string(status_b)];
  }
  std::ostringstream seen;
  for (const auto& [outcome, count] : outcomes) seen << outcome << ": " << count << "  ";
  std::printf("successes (0) and refusals (2) of the two packs: %s\n", seen.str().c_str());
}

}  // namespace

#endif  // __linux__ && QUORVEL_PROGRAM
