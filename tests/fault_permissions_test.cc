// Files and folders the program may not make, write, list or open, end to
// end, run as the user nobody where permissions decide: the box names the
// file and the system's reason, and nothing is written after the fault; a
// pack undoes every step it made.
//
// Why the real system: the permissions are the kernel's, enforced on a
// process of another user (a read-only folder, a folder that may be
// entered but not listed, a sticky folder whose files only their owner
// moves), and the folders, the searches and the TIL files these runs meet
// are not behind the program's disk.
#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <gtest/gtest.h>
#include <errno.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support_boxes.h"
#include "tests/test_support_fault.h"
#include "tests/test_support_frames.h"
#include "til/frame_names.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

// The ".cadres" folder, or the first file in it, that nobody may not make.
// (A folder that holds a frame's name, which needs no permission, is a case
// of DiskTest.UnpackStopsAtTheFrameTheDiskRefusesAndKeepsTheFramesBefore.)
TEST_F(FaultTest, OutputThatCannotBeCreatedShowsCannotCreateFile) {
  if (!CanStartAsNobody()) GTEST_SKIP() << kNeedsRoot;
  const Bytes til = TilFile(3, 5, 4);
  const struct {
    const char* what;
    bool frames_folder_exists;  // read-only; else its folder is
  } cases[] = {
      // The ".cadres" folder cannot be made in a folder that nobody may not
      // write: the box names that folder and the reason.
      {"read-only folder", false},
      // The ".cadres" folder exists but may not be written: the first file
      // the unpack makes in it is the mark of an unfinished unpack.
      {"read-only frames folder", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = work_ / (std::string("case-") + std::to_string(&c - cases));
    fs::create_directories(folder);
    const fs::path til_path = folder / "a.til";
    const fs::path frames = folder / "a.til.cadres";
    WriteFile(til_path, til);
    Chmod(til_path, 0644);
    if (c.frames_folder_exists) {
      fs::create_directories(frames);
      Chmod(frames, 0555);
    }
    Chmod(folder, 0755);

    const RunResult run = Start({til_path.string()}, true);
    const fs::path failing = c.frames_folder_exists ? frames / kUnfinishedMarkName : frames;
    ExpectError(run, "Cannot create file \"" + failing.string() + "\". " + Describe(EACCES),
                til_path.string());
    EXPECT_FALSE(fs::exists(failing)) << "failed, yet it exists";
    EXPECT_FALSE(fs::exists(frames / FrameName(0)));
    EXPECT_FALSE(fs::exists(frames / FrameName(1)));
  }
}

// Run as root, with no permission in the way: it needs the real system as
// the output folder is made by the system's own calls, which the program's
// disk does not stand for, and it is a file on the real disk that is in the
// way.
TEST_F(FaultTest, PreviewFolderThatCannotBeMadeShowsCannotCreateFile) {
  // The output folder would lie under a file. It is made before the search,
  // so the error comes before any file is taken up, and names the file in
  // the way.
  const fs::path in = work_ / "in";
  fs::create_directories(in);
  WriteFile(in / "a.til", TilFile(1, 2, 2));
  WriteFile(work_ / "plain", "not a folder");
  const RunResult run = Start({in.string(), (work_ / "plain" / "out").string()});
  ExpectError(run, "Cannot create file \"" + (work_ / "plain").string() + "\". " + Describe(EEXIST),
              "");
}

TEST_F(FaultTest, FolderThatCannotBeListedShowsTheSearchError) {
  if (!CanStartAsNobody()) GTEST_SKIP() << kNeedsRoot;
  // nobody may enter the folder and open its files, but not list it.
  const fs::path locked = FolderWithOneTil("locked", 0644);
  Chmod(locked, 0311);

  // The search fails at its start: no file has been taken up.
  ExpectError(Start({(locked / "*.til").string()}, true), OsError(EACCES), "");
  const fs::path out = work_ / "out";  // a preview folder that nobody can write
  fs::create_directories(out);
  Chmod(out, 0777);
  ExpectError(Start({locked.string(), out.string()}, true), OsError(EACCES), "");
  // A plain file name is searched for too, so its folder must be listed.
  ExpectError(Start({(locked / "a.til").string()}, true), OsError(EACCES), "");
  Chmod(locked, 0755);
  EXPECT_EQ(Entries(locked), std::vector<std::string>{"a.til"});
}

TEST_F(FaultTest, TilFileThatCannotBeOpenedNamesIt) {
  if (!CanStartAsNobody()) GTEST_SKIP() << kNeedsRoot;
  const fs::path folder = FolderWithOneTil("in", 0600);
  ExpectError(Start({(folder / "a.til").string()}, true), OsError(EACCES),
              (folder / "a.til").string());
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"a.til"});
}

TEST_F(FaultTest, PackThatCannotWriteOrRenameUndoesEveryStep) {
  if (!CanStartAsNobody()) GTEST_SKIP() << kNeedsRoot;
  const Bytes til = WriteHeroFrames(2, 3, 2);
  // The folder packs into its own TIL file in a folder of its own.
  const fs::path out = work_ / "out", frames = out / "hero.til.cadres";
  const fs::path target = out / "hero.til", backup = out / "hero.til.bak";
  struct Case {
    const char* what;
    mode_t folder_mode;
    bool backup_owned_by_nobody;
    std::string message;
  };
  const Case cases[] = {
      // The temporary file cannot be made.
      {"a folder nobody may write", 0755, false,
       "Cannot create file \"" + (out / "hero.til.quorvel-tmp-*").string() + "\". " +
           Describe(EACCES)},
      // A sticky folder: nobody writes the new file but may not rename the
      // backup that root owns, the first rename.
      {"a backup that may not be moved", 01777, false, OsError(EPERM)},
      // The backup moves aside, then the target may not become the backup:
      // the backup must come back.
      {"a target that may not be moved", 01777, true, OsError(EPERM)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    fs::create_directories(out);
    fs::copy(work_ / "hero.til.cadres", frames);
    WriteFile(target, "the previous file");
    WriteFile(backup, "its backup");
    if (c.backup_owned_by_nobody) {
      ASSERT_EQ(::chown(backup.c_str(), kNobody, kNogroup), 0);
    }
    Chmod(out, c.folder_mode);
    // The temporary file's name has random digits.
    const RunResult refused = Start({frames.string()}, true);
    EXPECT_EQ(OwnNamesMasked(refused.err), ErrorBox(c.message, target.string()));
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(Entries(out),
              (std::vector<std::string>{"hero.til", "hero.til.bak", "hero.til.cadres"}));
    EXPECT_EQ(ReadFile(target), "the previous file");
    EXPECT_EQ(ReadFile(backup), "its backup");
  }
  // As root the same pack goes through.
  const RunResult run = Start({frames.string()});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(target), til);
  EXPECT_EQ(ReadFile(backup), "the previous file");
}

}  // namespace

#endif  // __linux__ && QUORVEL_PROGRAM
