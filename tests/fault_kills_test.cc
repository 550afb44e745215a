// Runs killed at any step, end to end, as by a power failure or the task
// manager: a pack killed in its replace never loses the TIL file or its
// backup, an unpack killed at any step is never packed short, and a pack
// shows success only once its renames are on the disk.
//
// Why the real system: a running program is killed at a chosen system call
// by a preloaded library, and what it leaves on the real file system is
// what the next runs, processes of their own, meet: nothing of the killed
// run's memory is left to clean up after it.
#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lib/MzBackupWriter.h"
#include "tests/test_support_boxes.h"
#include "tests/test_support_fault.h"
#include "tests/test_support_frames.h"
#include "til/frame_names.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

// The slow tests of this file, which run in the native stage only.
class SlowFaultTest : public FaultTest {};

// A pack killed at any point of its replace, as by a power failure or the
// task manager: the target holds the old or the new file, the backup the old
// file or the backup before it, nothing is left until a name is given to the
// new file, and the old file is never lost: where the kill left it under its
// second name only, the next pack makes that the backup, finishing the
// replace, and removes whatever temporary file is left. The
// kill comes just before each call that changes a name or flushes, in turn,
// until a run no longer meets the chosen call; on a file system with hard
// links and unnamed files, on one without hard links, where the backup is a
// copy, and on one without unnamed files, where the new file has a
// temporary name from the start.
TEST_F(FaultTest, PackKilledAtAnyStepLeavesTheTargetAndItsBackup) {
  if (!kKillAtStepLibrary) GTEST_SKIP() << kNoPreloadedLibrary;
  const Bytes til = WriteHeroFrames(3, 4, 2);
  const fs::path target = work_ / "hero.til", backup = work_ / "hero.til.bak";
  const fs::path log = root_.Path() / "steps.log";
  const struct {
    const char* what;
    const char* old_file;    // null: no target before
    const char* old_backup;  // null: no backup before
  } cases[] = {
      {"a file and its backup", "the previous file", "its backup"},
      {"a file without a backup", "the previous file", nullptr},
      {"no file yet", nullptr, nullptr},
  };
  // A temporary file, or the old file's second name.
  auto is_leftover = [](const std::string& name) {
    return IsOwnFileName(name, "hero.til", OwnFileKind::kTemporary) ||
           IsOwnFileName(name, "hero.til", OwnFileKind::kOldFile);
  };
  const fs::path first_frame = work_ / "hero.til.cadres" / FrameName(0);
  const Bytes first_frame_bytes = ReadFile(first_frame);
  constexpr int kMostSteps = 20;  // a run that never ends its steps fails here
  const struct {
    const char* what;
    const char* setting;  // for the preloaded library
    bool unnamed_files;
  } systems[] = {
      {"", "QUORVEL_NO_HARD_LINKS=", true},
      {", no hard links", "QUORVEL_NO_HARD_LINKS=1", true},
      {", no unnamed files", "QUORVEL_NO_TMPFILE=1", false},
  };
  for (const auto& c : cases) {
    for (const auto& system : systems) {
      for (int step = 1;; ++step) {
        SCOPED_TRACE(std::string(c.what) + system.what + ", killed before step " +
                     std::to_string(step));
        ASSERT_LT(step, kMostSteps);
        for (const fs::path& p : {target, backup}) fs::remove(p);
        if (c.old_file) WriteFile(target, c.old_file);
        if (c.old_backup) WriteFile(backup, c.old_backup);
        fs::remove(log);
        const RunResult run = Start(
            {"hero.til.cadres"}, false,
            Preloaded(kKillAtStepLibrary, {"QUORVEL_KILL_BEFORE_STEP=" + std::to_string(step),
                                           "QUORVEL_STEP_LOG=" + log.string(), system.setting}));
        if (run.exit_status == 0) break;  // every step done: no kill met the run
        ASSERT_EQ(run.exit_status, -1) << run.err;
        const Bytes steps = ReadFile(log);
        ASSERT_NE(steps, "") << "killed before the replace";

        // The target: the old bytes or the new ones; absent only before the
        // first pack.
        if (fs::exists(target)) {
          const Bytes now = ReadFile(target);
          EXPECT_TRUE(now == til || (c.old_file && now == c.old_file)) << now;
        } else {
          EXPECT_EQ(c.old_file, nullptr) << "the target is missing";
        }
        // The backup: the backup before, or the old file once it has one.
        if (fs::exists(backup)) {
          const Bytes now = ReadFile(backup);
          EXPECT_TRUE((c.old_backup && now == c.old_backup) || (c.old_file && now == c.old_file))
              << now;
        } else {
          EXPECT_EQ(c.old_backup, nullptr) << "the backup is missing";
        }
        // Other files: only temporary ones and the old file's second name,
        // and none before the new file has a name. The old file is somewhere.
        const bool named = !system.unnamed_files || steps.find("link") != std::string::npos;
        bool old_file_kept = c.old_file == nullptr;
        for (const std::string& name : Entries(work_)) {
          if (name == "hero.til.cadres") continue;
          if (c.old_file && ReadFile(work_ / name) == c.old_file) old_file_kept = true;
          if (name == "hero.til" || name == "hero.til.bak") continue;
          EXPECT_TRUE(named && is_leftover(name)) << name << " left after\n" << steps;
        }
        EXPECT_TRUE(old_file_kept) << "the old file is lost after\n" << steps;

        // A pack that fails at its first frame, once it holds the target,
        // settles what the kill left: the old file is the target or the
        // backup, and no other file is left.
        WriteFile(first_frame, "not a bitmap");
        const RunResult failed = Start({"hero.til.cadres"});
        EXPECT_EQ(failed.exit_status, 1) << failed.err;
        WriteFile(first_frame, first_frame_bytes);
        if (c.old_file) {
          EXPECT_TRUE((fs::exists(target) && ReadFile(target) == c.old_file) ||
                      (fs::exists(backup) && ReadFile(backup) == c.old_file))
              << "the old file is neither the target nor the backup after\n"
              << steps;
        }
        for (const std::string& name : Entries(work_))
          EXPECT_TRUE(name == "hero.til" || name == "hero.til.bak" || name == "hero.til.cadres")
              << name << " left after the next pack";

        // The next pack puts everything in its place.
        const RunResult next = Start({"hero.til.cadres"});
        EXPECT_EQ(next.exit_status, 0) << next.err;
        EXPECT_EQ(ReadFile(target), til);
        std::vector<std::string> expected{"hero.til", "hero.til.cadres"};
        if (fs::exists(backup)) expected.insert(expected.begin() + 1, "hero.til.bak");
        EXPECT_EQ(Entries(work_), expected);
      }
    }
  }
}

// An unpack killed at any moment, then a pack of its folder: the pack
// either refuses the folder or gives back the TIL file whole, never a
// shorter one with success. The kill comes before each step of the unpack
// in turn (every creation and write of a file and every flush and removal,
// as 2 workers sharing blocks of frames meet them), in a new folder and
// again, with another TIL file of fewer frames, in the folder the killed
// unpack left; an unpack without a kill then finishes the folder, and its
// pack gives its TIL file. The writing of the record of the frames' origin
// is among the steps killed: the next unpack writes it whole.
TEST_F(SlowFaultTest, UnpackKilledAtAnyStepIsNeverPackedShort) {
  if (!kKillAtStepLibrary) GTEST_SKIP() << kNoPreloadedLibrary;
  // Frames of 12 KiB: about 21 to a block of the workers.
  constexpr uint16_t kWidth = 128, kHeight = 96;
  const Bytes first = TilFile(100, kWidth, kHeight);
  Bytes second = TilFile(60, kWidth, kHeight);
  for (size_t i = 6; i < second.size(); ++i) second[i] = static_cast<char>(second[i] ^ 0x5A);
  const fs::path til = work_ / "hero.til", frames = work_ / "hero.til.cadres";
  auto killed_unpack = [&](int step) {
    return Start({"hero.til"}, false,
                 Preloaded(kKillAtStepLibrary, {"QUORVEL_KILL_BEFORE_STEP=" + std::to_string(step),
                                                "QUORVEL_STEP_WRITES=1", "QUORVEL_WORKERS=2"}));
  };
  // A pack of the folder into the TIL file: refused, with the file as it
  // was, or the TIL file given back whole.
  auto pack_gives_all_or_nothing = [&](const Bytes& whole) {
    const RunResult pack = Start({"hero.til.cadres"});
    if (pack.exit_status == 0) {
      EXPECT_TRUE(ReadFile(til) == whole)
          << "a pack after a kill gave " << ReadFile(til).size() << " bytes, not " << whole.size();
    } else {
      EXPECT_EQ(pack.exit_status, 1) << pack.err;
      EXPECT_TRUE(ReadFile(til) == whole) << "a refused pack changed the TIL file";
    }
  };
  constexpr int kMostSteps = 1000;  // a run that never ends its steps fails here
  int step = 1;
  for (;; ++step) {
    SCOPED_TRACE("killed before step " + std::to_string(step));
    ASSERT_LT(step, kMostSteps);
    fs::remove_all(frames);
    WriteFile(til, first);
    const RunResult run = killed_unpack(step);
    if (run.exit_status == 0) break;  // every step done: no kill met the run
    ASSERT_EQ(run.exit_status, -1) << run.err;
    pack_gives_all_or_nothing(first);
    // Another TIL file unpacked into what the kill left, killed in turn at
    // a step of its own.
    WriteFile(til, second);
    EXPECT_EQ(killed_unpack(1 + step * 7 % 60).exit_status, -1);
    pack_gives_all_or_nothing(second);
    ExpectSuccess(Start({"hero.til"}));
    ExpectFrames(frames, second, kWidth, kHeight, 60);
    EXPECT_EQ(FrameEntries(frames).size(), 60u) << "frames beyond the count, or the mark, are left";
    // The record of the frames' origin, whole: the pack below goes over the
    // TIL file it names.
    EXPECT_TRUE(fs::exists(frames / ".quorvel-origin"));
    ExpectSuccess(Start({"hero.til.cadres"}));
    EXPECT_TRUE(ReadFile(til) == second);
    if (HasFailure()) break;
  }
  // The creation and the write of every frame were steps, each killed
  // before once.
  EXPECT_GT(step, 200);
}

// Success is shown only once the renames are on the disk: the folder is
// flushed after the last of them. Nothing is killed here: the preloaded
// library logs the system calls as the kernel gets them, so the fsync of
// the folder is seen to come after the last rename.
TEST_F(FaultTest, PackFlushesTheFolderAfterItsLastRename) {
  if (!kKillAtStepLibrary) GTEST_SKIP() << kNoPreloadedLibrary;
  const Bytes til = WriteHeroFrames(2, 4, 2);
  const fs::path log = root_.Path() / "steps.log";
  for (const char* before : {"no file yet", "a file and its backup"}) {
    SCOPED_TRACE(before);
    fs::remove(log);
    const RunResult run =
        Start({"hero.til.cadres"}, false,
              Preloaded(kKillAtStepLibrary, {"QUORVEL_STEP_LOG=" + log.string()}));
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(ReadFile(work_ / "hero.til"), til);
    std::vector<std::string> steps;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) steps.push_back(line);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.back(), "fsync folder");
    // The step before is the one that gave the target or the backup its
    // file.
    const std::string& last_name = steps[steps.size() - 2];
    EXPECT_TRUE(last_name.ends_with(" hero.til") || last_name.ends_with(" hero.til.bak"))
        << last_name;
    WriteFile(work_ / "hero.til.bak", "its backup");
  }
}

}  // namespace

#endif  // __linux__ && QUORVEL_PROGRAM
