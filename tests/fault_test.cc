// Faults of the disk and the file system, end to end: the built program is
// run on a disk that fills up, into folders it may not write, with palette
// images that are broken, over folders it may not list, and over TIL names
// that are not plain files. Each run must end in the right error box with
// exit status 1, keep what it wrote before the fault and write nothing
// after it.
//
// Linux only. Permission faults need an unprivileged process: the program is
// started as the user nobody (uid 65534), since root ignores permissions; only
// root can switch to that user, so as any other user those cases are skipped.
// The full disk is a small tmpfs mounted for the test (root can do that here
// and in CI); where mounting is refused, the tests that need it are skipped.
#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support_frames.h"
#include "tests/test_support_process.h"
#include "til/frame_names.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr int kRunSeconds = 15;

// What one run of the program did, and how it is started beyond its
// arguments.
using RunResult = child_process::Outcome;
using RunSetup = child_process::Setup;

// Starts the program in cwd, as root or as nobody, and collects its output;
// a run that outlives kRunSeconds is killed.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const fs::path& cwd, bool as_nobody, RunSetup setup = {}) {
  setup.as_nobody = as_nobody;
  setup.timeout_seconds = kRunSeconds;
  return child_process::RunWith(program, arguments, cwd.string(), setup);
}

// The error box as the Linux program prints it: CR LF shown as a line break.
std::string ErrorBox(const std::string& message, const std::string& current_file) {
  std::string text = message + "." + (current_file.empty() ? "" : "\n" + current_file);
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) shown += text[i];
  return shown + "\n";
}

// The system's description of an error code, as the program words it.
std::string Describe(int code) {
  std::string text = std::strerror(code);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// Writes the frame files of a TIL file as unpack does.
void WriteFrames(const fs::path& folder, const std::vector<Colour>& colours, const Bytes& til,
                 int width, int height, int count) {
  fs::create_directories(folder);
  for (int k = 0; k < count; ++k)
    WriteFile(folder / FrameName(k), ExpectedFrameBmp(colours, width, height, FrameOf(til, k)));
}

std::string OsError(int code) {
  return "System Error.  Code: " + std::to_string(code) + ".\r\n" + Describe(code);
}

void Chmod(const fs::path& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

// A private copy of the program beside a palette image of the test's
// choosing, and a work folder, both reachable by nobody.
class FaultTest : public ::testing::Test {
 protected:
  FaultTest() : bin_(root_.Path() / "bin"), work_(root_.Path() / "work") {
    fs::create_directories(bin_);
    fs::create_directories(work_);
    program_ = (bin_ / "quorvel").string();
    fs::copy_file(fs::absolute(QUORVEL_PROGRAM), program_);
    WriteFile(bin_ / "QebPalette.bmp", PaletteBmp(colours_));
    for (const fs::path& p : {root_.Path(), bin_, work_}) ::chmod(p.c_str(), 0755);
  }

  // Permission faults mean nothing to root, so those cases start the program
  // as nobody, which only root may do.
  static bool CanStartAsNobody() { return ::geteuid() == 0; }
  static constexpr const char* kNeedsRoot = "starts the program as user nobody, which needs root";

  RunResult Start(const std::vector<std::string>& arguments, bool as_nobody = false,
                  const RunSetup& setup = {}) {
    return RunProgram(program_, arguments, work_, as_nobody, setup);
  }

  // hero.til.cadres with the frames of a TIL file of count frames of
  // width x height, as unpack writes them; the TIL file's bytes.
  Bytes WriteHeroFrames(uint16_t count, uint16_t width, uint16_t height) {
    const Bytes til = TilFile(count, width, height);
    WriteFrames(work_ / "hero.til.cadres", colours_, til, width, height, count);
    return til;
  }

  // A folder of the work folder holding a.til, one frame of 2 x 2, with
  // the given mode.
  fs::path FolderWithOneTil(const std::string& name, mode_t til_mode) {
    const fs::path folder = work_ / name;
    fs::create_directories(folder);
    WriteFile(folder / "a.til", TilFile(1, 2, 2));
    Chmod(folder / "a.til", til_mode);
    return folder;
  }

  void ExpectSuccess(const RunResult& run) {
    EXPECT_FALSE(run.timed_out) << "the program hung";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Operation succesful.\n");
    EXPECT_EQ(run.exit_status, 0);
  }

  void ExpectError(const RunResult& run, const std::string& message,
                   const std::string& current_file) {
    EXPECT_FALSE(run.timed_out) << "the program hung";
    EXPECT_EQ(run.err, ErrorBox(message, current_file));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exit_status, 1);
  }

  // Frames 0 to count - 1 of the TIL file, byte for byte.
  void ExpectFrames(const fs::path& folder, const Bytes& til, int width, int height, int count) {
    for (int k = 0; k < count; ++k)
      EXPECT_EQ(ReadFile(folder / FrameName(k)),
                ExpectedFrameBmp(colours_, width, height, FrameOf(til, k)))
          << folder / FrameName(k);
  }

  ScratchFolder root_;
  fs::path bin_, work_;
  std::string program_;
  std::vector<Colour> colours_ = TestColours();
};

// A tmpfs of a few pages, unmounted (lazily, should anything still hold it)
// when the test ends.
class SmallDisk {
 public:
  SmallDisk(const fs::path& where, size_t bytes) : where_(where) {
    fs::create_directories(where);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  fs::path where_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(FaultTest, FullDiskStopsWithAStreamWriteErrorAndKeepsTheFramesBefore) {
  // 64 x 64 frames: 5174-byte files, two pages each. The disk holds the TIL
  // file and a few frames; a later frame runs out of room part way.
  constexpr int kSide = 64, kCount = 24;
  constexpr size_t kFrameFile = 1078 + kSide * kSide;
  const Bytes til = TilFile(kCount, kSide, kSide);
  const fs::path disk = root_.Path() / "disk";
  SmallDisk small(disk, til.size() + 6 * kFrameFile);
  const fs::path til_path = disk / "full.til";
  const fs::path frames = disk / "full.til.cadres";
  WriteFile(til_path, til);

  // A device such as /dev/full is no frame file (it is refused before a
  // byte is written), so it cannot stand in for a full disk.
  if (!small.Mounted()) GTEST_SKIP() << "tmpfs not mountable here: " << small.Error();
  const RunResult run = Start({til_path.string()});
  ExpectError(run, "Stream write error", til_path.string());

  // The frames before the failing one are whole; the failing one holds a
  // prefix of its bytes; nothing after it was started.
  int failed = 0;
  while (failed < kCount && fs::exists(frames / FrameName(failed)) &&
         !fs::is_symlink(frames / FrameName(failed)) &&
         fs::file_size(frames / FrameName(failed)) == kFrameFile)
    ++failed;
  ASSERT_GT(failed, 0) << "the disk was full before the first frame";
  ASSERT_LT(failed, kCount) << "every frame fitted: the disk never filled";
  ExpectFrames(frames, til, kSide, kSide, failed);
  const Bytes partial = ReadFile(frames / FrameName(failed));
  const Bytes whole = ExpectedFrameBmp(colours_, kSide, kSide, FrameOf(til, failed));
  EXPECT_LT(partial.size(), whole.size());
  EXPECT_EQ(partial, whole.substr(0, partial.size())) << "the partly written frame";
  EXPECT_FALSE(fs::exists(frames / FrameName(failed + 1)));
}

// The same with frames shared among workers, a frame per block: whichever
// frames they were writing when the disk filled, the box is the one of one
// worker, the frames before the first short one are whole and that one holds
// a prefix of its bytes (or nothing).
TEST_F(FaultTest, FullDiskAmongWorkersShowsWhatOneWorkerShows) {
  constexpr int kSide = 364, kCount = 16;
  constexpr size_t kFrameFile = 1078 + kSide * kSide;
  const Bytes til = TilFile(kCount, kSide, kSide);
  for (const char* workers : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string(workers) + " workers");
    ASSERT_EQ(::setenv("QUORVEL_WORKERS", workers, 1), 0);
    const fs::path disk = root_.Path() / (std::string("disk") + workers);
    SmallDisk small(disk, til.size() + 6 * kFrameFile);
    if (!small.Mounted()) {
      ::unsetenv("QUORVEL_WORKERS");
      GTEST_SKIP() << "tmpfs not mountable (" << small.Error() << ")";
    }
    const fs::path til_path = disk / "full.til";
    const fs::path frames = disk / "full.til.cadres";
    WriteFile(til_path, til);
    const RunResult run = Start({til_path.string()});
    ::unsetenv("QUORVEL_WORKERS");
    ExpectError(run, "Stream write error", til_path.string());
    int failed = 0;
    while (failed < kCount && fs::exists(frames / FrameName(failed)) &&
           fs::file_size(frames / FrameName(failed)) == kFrameFile)
      ++failed;
    // With several workers, later frames may have taken the room that an
    // earlier one was about to use, down to frame 0.
    if (std::string(workers) == "1") {
      ASSERT_GT(failed, 0) << "the disk was full before the first frame";
    }
    ASSERT_LT(failed, kCount) << "every frame fitted: the disk never filled";
    ExpectFrames(frames, til, kSide, kSide, failed);
    if (fs::exists(frames / FrameName(failed))) {
      const Bytes partial = ReadFile(frames / FrameName(failed));
      const Bytes whole = ExpectedFrameBmp(colours_, kSide, kSide, FrameOf(til, failed));
      EXPECT_EQ(partial, whole.substr(0, partial.size())) << "the partly written frame";
    }
  }
}

TEST_F(FaultTest, OutputThatCannotBeCreatedShowsCannotCreateFile) {
  const Bytes til = TilFile(3, 5, 4);
  struct Case {
    const char* what;
    bool as_nobody;
    int expected_errno;
    int failing_frame;  // frames before it are written
    bool folder_fails;  // the ".cadres" folder is the name that failed, not a frame
    bool mark_fails = false;  // the mark of an unfinished unpack, its first file
  };
  const Case cases[] = {
      // The ".cadres" folder cannot be made in a folder that nobody may not
      // write: the box names that folder and the reason.
      {"read-only folder", true, EACCES, 0, true},
      // The ".cadres" folder exists but may not be written: the first file
      // the unpack makes in it is the mark of an unfinished unpack.
      {"read-only frames folder", true, EACCES, 0, false, true},
      // A folder holds the name of the second frame.
      {"frame name held by a folder", false, EISDIR, 1, false},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_nobody && !CanStartAsNobody()) {
      skipped = true;
      continue;
    }
    const fs::path folder = work_ / (std::string("case-") + std::to_string(&c - cases));
    fs::create_directories(folder);
    const fs::path til_path = folder / "a.til";
    const fs::path frames = folder / "a.til.cadres";
    WriteFile(til_path, til);
    Chmod(til_path, 0644);
    if (c.expected_errno == EACCES && !c.folder_fails) {
      fs::create_directories(frames);
      Chmod(frames, 0555);
    }
    if (c.expected_errno == EISDIR) fs::create_directories(frames / FrameName(1));
    Chmod(folder, 0755);

    const RunResult run = Start({til_path.string()}, c.as_nobody);
    const fs::path failing = c.folder_fails ? frames
                             : c.mark_fails ? frames / kUnfinishedMarkName
                                            : frames / FrameName(c.failing_frame);
    ExpectError(run,
                "Cannot create file \"" + failing.string() + "\". " + Describe(c.expected_errno),
                til_path.string());
    ExpectFrames(frames, til, 5, 4, c.failing_frame);
    if (c.expected_errno != EISDIR) {
      EXPECT_FALSE(fs::exists(failing)) << "failed, yet it exists";
    }
    EXPECT_FALSE(fs::exists(frames / FrameName(c.failing_frame + 1)));
  }
  if (skipped) GTEST_SKIP() << "the read-only cases start the program as user nobody, which needs root";
}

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

TEST_F(FaultTest, BrokenPaletteShowsTheLoaderErrorAndWritesNothing) {
  const Bytes good = PaletteBmp(colours_);
  const std::string palette = (bin_ / "QebPalette.bmp").string();
  struct Case {
    const char* what;
    Bytes bytes;      // the palette file's content, when it is a file
    bool folder;      // the palette's name is held by a folder
    bool locked;      // a file that no one but root may read, its owner included
    std::string message;
  };
  const Case cases[] = {
      {"not a BMP file", "GIF89a" + good.substr(6), false, false, "Bitmap image is not valid"},
      {"only the signature", "BM", false, false, "Stream read error"},
      {"cut inside the file header", good.substr(0, 10), false, false, "Stream read error"},
      {"cut inside the info header", good.substr(0, 30), false, false, "Stream read error"},
      {"cut inside the colour table", good.substr(0, 54 + 500), false, false,
       "Stream read error"},
      {"cut inside the pixels", good.substr(0, good.size() - 3), false, false,
       "Stream read error"},
      {"a folder", "", true, false,
       "Cannot open file \"" + palette + "\". " + Describe(EISDIR)},
      {"not readable", good, false, true,
       "Cannot open file \"" + palette + "\". " + Describe(EACCES)},
  };
  const Bytes til = TilFile(2, 3, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(palette);
    if (c.folder) {
      fs::create_directories(palette);
    } else {
      WriteFile(palette, c.bytes);
      Chmod(palette, c.locked ? 0 : 0644);
    }
    // Root reads any file, so it runs the program as nobody; any other user
    // is denied the file as it is.
    const bool as_nobody = c.locked && CanStartAsNobody();
    if (c.locked && !as_nobody) {
      ASSERT_NE(::access(palette.c_str(), R_OK), 0) << "this user may read the palette";
    }
    const fs::path folder = work_ / "palette-case";
    const fs::path out = work_ / "previews";
    for (const fs::path& p : {folder, out}) {
      fs::remove_all(p);
      fs::create_directories(p);
      Chmod(p, 0777);
    }
    WriteFile(folder / "a.til", til);
    Chmod(folder / "a.til", 0644);

    // Unpack, then preview: neither writes anything.
    ExpectError(Start({(folder / "a.til").string()}, as_nobody), c.message,
                (folder / "a.til").string());
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"a.til"});
    ExpectError(Start({folder.string(), out.string()}, as_nobody), c.message,
                (folder / "a.til").string());
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"a.til"});
    EXPECT_TRUE(Entries(out).empty());
  }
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

TEST_F(FaultTest, NamesThatAreNoPlainFiles) {
  const fs::path folder = work_ / "odd";
  const fs::path elsewhere = work_ / "elsewhere";
  fs::create_directories(folder / "b.til");
  fs::create_directories(elsewhere);
  const Bytes til = TilFile(2, 3, 2);
  WriteFile(folder / "a.til", til);

  // Folders, and links to folders, matched by the mask are skipped.
  fs::create_directory_symlink(elsewhere, folder / "c.til");
  RunResult run = Start({(folder / "*.til").string()});
  EXPECT_EQ(run.out, "Operation succesful.\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"a.til", "a.til.cadres", "b.til", "c.til"}));
  ExpectFrames(folder / "a.til.cadres", til, 3, 2, 2);
  EXPECT_TRUE(Entries(elsewhere).empty());

  // A link that leads nowhere is a file that cannot be opened.
  fs::create_symlink(work_ / "missing.til", folder / "d.til");
  ExpectError(Start({(folder / "d.til").string()}), OsError(ENOENT), (folder / "d.til").string());

  // A named pipe holds no file to load; waiting for a writer would hang the
  // program forever. It must end with an error naming it.
  const fs::path pipe = folder / "e.til";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  run = Start({pipe.string()});
  EXPECT_FALSE(run.timed_out) << "the program hung on a named pipe";
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  const std::string tail = "\n" + pipe.string() + "\n";
  EXPECT_TRUE(run.err.size() > tail.size() &&
              run.err.compare(run.err.size() - tail.size(), tail.size(), tail) == 0)
      << run.err;
  EXPECT_FALSE(fs::exists(folder / "e.til.cadres"));
}

TEST_F(FaultTest, FileThatDeliversLessThanItsSizeIsRefused) {
  // A file whose size, taken when it is opened, promises more bytes than a
  // read then delivers: a TIL file that shrinks between the search and the
  // load. sysfs files do so every time (they report 4096 bytes and deliver
  // a line), which makes the case repeatable.
  const fs::path source = "/sys/devices/system/cpu/online";
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || st.st_size <= 0)
    GTEST_SKIP() << source << " is missing: no file here reports more than it holds";
  const Bytes delivered = ReadFile(source);
  ASSERT_LT(delivered.size(), static_cast<size_t>(st.st_size));

  const fs::path folder = work_ / "shrinking";
  fs::create_directories(folder);
  fs::create_symlink(source, folder / "s.til");
  // The short read has no error code of the system's own.
  ExpectError(Start({(folder / "*.til").string()}), "A call to an OS function failed",
              (folder / "s.til").string());
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"s.til"});
}

// --- Pack mode ----------------------------------------------------------------------
// A pack that fails at any step leaves the TIL file it would replace and that
// file's backup exactly as they were, and no temporary file.

TEST_F(FaultTest, FullDiskWhilePackingKeepsTheFileAndItsBackup) {
  constexpr int kSide = 64, kCount = 24;
  constexpr size_t kPage = 4096;
  const Bytes til = TilFile(kCount, kSide, kSide);
  auto pages = [&](size_t bytes) { return (bytes + kPage - 1) / kPage; };
  // Room for the frames, the old file and its backup, and a few pages: not
  // for the new file.
  const size_t room =
      (kCount * pages(1078 + kSide * kSide) + pages(til.size()) + 1 + 4) * kPage;
  const fs::path disk = root_.Path() / "disk";
  SmallDisk small(disk, room);
  if (!small.Mounted()) GTEST_SKIP() << "tmpfs not mountable: " << small.Error();
  WriteFrames(disk / "full.til.cadres", colours_, til, kSide, kSide, kCount);
  const Bytes previous = til.substr(0, til.size() - 1);
  WriteFile(disk / "full.til", previous);
  WriteFile(disk / "full.til.bak", "its backup");
  const std::vector<std::string> before = Entries(disk);

  ExpectError(Start({(disk / "full.til.cadres").string()}), "Stream write error",
              (disk / "full.til").string());
  EXPECT_EQ(Entries(disk), before);
  EXPECT_EQ(ReadFile(disk / "full.til"), previous);
  EXPECT_EQ(ReadFile(disk / "full.til.bak"), "its backup");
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
       "Cannot create file \"" + (out / "hero.til.tmp0").string() + "\". " + Describe(EACCES)},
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
    ExpectError(Start({frames.string()}, true), c.message, target.string());
    EXPECT_EQ(Entries(out), (std::vector<std::string>{"hero.til", "hero.til.bak", "hero.til.cadres"}));
    EXPECT_EQ(ReadFile(target), "the previous file");
    EXPECT_EQ(ReadFile(backup), "its backup");
  }
  // As root the same pack goes through.
  const RunResult run = Start({frames.string()});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(target), til);
  EXPECT_EQ(ReadFile(backup), "the previous file");
}

// A deep output folder: longer than the system takes, it is refused at once
// with the system's error, before anything is made or read.
TEST_F(FaultTest, OutputFolderBeyondTheSystemsLimitIsRefusedAtOnce) {
  fs::create_directories(work_ / "sprites");
  WriteFile(work_ / "sprites" / "a.til", TilFile(1, 2, 2));
  std::string deep;
  for (int i = 0; i < 65535; ++i) deep += "d/";
  const RunResult run = Start({"sprites", deep});
  ExpectError(run, "Cannot create file \"" + (work_ / deep).string() + "\". " + Describe(ENAMETOOLONG),
              "");
  EXPECT_EQ(Entries(work_), std::vector<std::string>{"sprites"});
}

// A write error that only shows when the file is closed (a quota, a network
// file system) is the write error it is, not a success.
TEST_F(FaultTest, FailedCloseOfAFrameFileIsAWriteError) {
#ifndef QUORVEL_FAIL_CLOSE_LIBRARY
  GTEST_SKIP() << "a static program under an emulator takes no preloaded library";
#else
  const Bytes til = TilFile(3, 4, 3);
  WriteFile(work_ / "a.til", til);
  const RunResult run = Start({"a.til"}, false,
                              {{"LD_PRELOAD=" QUORVEL_FAIL_CLOSE_LIBRARY,
                                "QUORVEL_FAIL_CLOSE=/a.til.cadres/0001.bmp",
                                "ASAN_OPTIONS=verify_asan_link_order=0"}});
  ExpectError(run, "Stream write error", "a.til");
  ExpectFrames(work_ / "a.til.cadres", til, 4, 3, 1);
  EXPECT_FALSE(fs::exists(work_ / "a.til.cadres" / FrameName(2)));
#endif
}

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
      {"unpack meets a writer", {"a.til"}, "a.til.cadres", LOCK_EX,
       "Another run of Quorvel is writing the folder \"" + cadres + "\"", "a.til"},
      {"unpack meets a pack", {"a.til"}, "a.til.cadres", LOCK_SH,
       "Another run of Quorvel is reading the folder \"" + cadres + "\"", "a.til"},
      {"preview meets a writer", {"in", "out"}, "out", LOCK_EX,
       "Another run of Quorvel is writing the folder \"" + out + "\"", ""},
      {"pack meets a writer", {"a.til.cadres"}, "a.til.cadres", LOCK_EX,
       "Another run of Quorvel is writing the folder \"" + cadres + "\"", "a.til.cadres"},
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
TEST_F(FaultTest, AFolderThatTakesNoLockIsUsedWithoutOne) {
#ifndef QUORVEL_FAIL_LOCK_LIBRARY
  GTEST_SKIP() << "a static program under an emulator takes no preloaded library";
#else
  const Bytes til = TilFile(3, 4, 3);
  for (const char* error : {"ENOLCK", "EOPNOTSUPP"}) {
    SCOPED_TRACE(error);
    fs::remove_all(work_);
    fs::create_directories(work_ / "in");
    WriteFile(work_ / "a.til", til);
    WriteFile(work_ / "in" / "b.til", til);
    const RunSetup setup{{"LD_PRELOAD=" QUORVEL_FAIL_LOCK_LIBRARY,
                          std::string("QUORVEL_FAIL_LOCK=") + error,
                          "ASAN_OPTIONS=verify_asan_link_order=0"}};
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"a.til"}, {"in", "out"}, {"a.til.cadres"}}) {
      SCOPED_TRACE(arguments[0]);
      const RunResult run = Start(arguments, false, setup);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.exit_status, 0);
    }
    ExpectFrames(work_ / "a.til.cadres", til, 4, 3, 3);
    EXPECT_EQ(Entries(work_ / "a.til.cadres"),
              (std::vector<std::string>{"0000.bmp", "0001.bmp", "0002.bmp"}));
    EXPECT_EQ(Entries(work_ / "out"), std::vector<std::string>{"b.til.bmp"});
    EXPECT_EQ(ReadFile(work_ / "a.til"), til);
    EXPECT_EQ(Entries(work_),
              (std::vector<std::string>{"a.til", "a.til.bak", "a.til.cadres", "in", "out"}));
  }
#endif
}

// Only regular files are frames: a named pipe (with no writer: the pack
// must not wait on it), a device, a socket or a folder with a frame's name
// is refused, naming it, and the target stays as it was.
TEST_F(FaultTest, PackTakesOnlyRegularFilesAsFrames) {
  const Bytes til = TilFile(3, 4, 3);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"socket",
       [](const fs::path& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         ASSERT_GE(s, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(p.string().size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, p.c_str());
         EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(s);
       }},
      {"folder", [](const fs::path& p) { fs::create_directories(p / "x"); }},
  };
  for (const auto& c : cases) {
    for (int odd : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + " as frame " + std::to_string(odd));
      fs::remove_all(work_);
      fs::create_directories(work_);
      WriteFrames(work_ / "a.til.cadres", colours_, til, 4, 3, 3);
      const fs::path frame = work_ / "a.til.cadres" / FrameName(odd);
      fs::remove(frame);
      c.make(frame);
      WriteFile(work_ / "a.til", "the previous file");
      const std::vector<std::string> before = Entries(work_);
      ExpectError(Start({"a.til.cadres"}),
                  "The frame file " + FrameName(odd) + " is not a regular file",
                  (fs::path("a.til.cadres") / FrameName(odd)).string());
      EXPECT_EQ(Entries(work_), before);
      EXPECT_EQ(ReadFile(work_ / "a.til"), "the previous file");
    }
  }
}

// A target inside the folder of the frames would overwrite a frame with the
// TIL file's bytes: it is refused before anything is read or written.
TEST_F(FaultTest, PackTargetInsideTheFramesFolderIsRefused) {
  const Bytes til = TilFile(2, 4, 3);
  for (const char* target : {"a.til.cadres/0001.bmp", "a.til.cadres/sub/../new.til",
                             "./a.til.cadres//x.til"}) {
    SCOPED_TRACE(target);
    fs::remove_all(work_);
    fs::create_directories(work_);
    WriteFrames(work_ / "a.til.cadres", colours_, til, 4, 3, 2);
    const std::vector<std::string> frames = Entries(work_ / "a.til.cadres");
    const std::string expanded =
        (work_ / fs::path(target).lexically_normal()).lexically_normal().string();
    ExpectError(Start({"a.til.cadres", target}),
                "The TIL file \"" + expanded + "\" would be written into the folder of its frames",
                "a.til.cadres");
    EXPECT_EQ(Entries(work_ / "a.til.cadres"), frames);
    ExpectFrames(work_ / "a.til.cadres", til, 4, 3, 2);
  }
}

// A frames folder named with trailing delimiters or "." components is
// packed into the TIL file beside it, not previewed.
TEST_F(FaultTest, FramesFolderWithTrailingDelimitersIsPacked) {
  const Bytes til = TilFile(2, 4, 3);
  for (const char* folder : {"a.til.cadres//", "a.til.cadres/.", "a.til.cadres/./"}) {
    SCOPED_TRACE(folder);
    fs::remove_all(work_);
    fs::create_directories(work_);
    WriteFrames(work_ / "a.til.cadres", colours_, til, 4, 3, 2);
    const RunResult run = Start({folder});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(ReadFile(work_ / "a.til"), til);
    EXPECT_FALSE(fs::exists(work_ / "a.til.cadres" / "Til Preview"));
  }
}

// The frame buffers of all workers stay within one budget: eight workers on
// eight large frames take no more memory than one worker and that budget.
// A preview of large frames too. Under the least memory limit one worker
// needs, unpack or preview, every number of workers gives the same files
// and box.
// The least memory limit, from `from` up in steps of `step`, under which
// `run` succeeds; 0 when it fails under every limit below 256 MiB.
rlim_t LeastLimit(const std::function<RunResult(rlim_t)>& run, rlim_t from, rlim_t step) {
  for (rlim_t limit = from; limit < (rlim_t{256} << 20); limit += step)
    if (run(limit).exit_status == 0) return limit;
  return 0;
}

TEST_F(FaultTest, MemoryDoesNotGrowWithTheNumberOfWorkers) {
  constexpr int kSide = 4000, kCount = 8;
  constexpr long kBudgetKiB = 64 * 1024;
  const uintmax_t frame_file = 1078u + kSide * kSide;
  WriteFile(work_ / "big.til", TilFile(kCount, kSide, kSide));
  auto unpack = [&](const std::string& workers, rlim_t limit) {
    fs::remove_all(work_ / "big.til.cadres");
    RunSetup setup{{"QUORVEL_WORKERS=" + workers}};
    setup.address_space = limit;
    return Start({"big.til"}, false, setup);
  };
  long peak[2] = {};
  int i = 0;
  for (const char* workers : {"1", "8"}) {
    SCOPED_TRACE(std::string(workers) + " workers");
    const RunResult run = unpack(workers, RLIM_INFINITY);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(fs::file_size(work_ / "big.til.cadres" / FrameName(kCount - 1)), frame_file);
    peak[i++] = static_cast<long>(run.peak_memory / 1024);
  }
  ASSERT_GT(peak[0], 0);
  EXPECT_LE(peak[1], peak[0] + kBudgetKiB) << "1 worker: " << peak[0] << " KiB";

  // The same for a preview of files of one large frame each, which the
  // workers take up at once.
  fs::create_directories(work_ / "many");
  for (int k = 0; k < kCount; ++k)
    WriteFile(work_ / "many" / (std::to_string(k) + ".til"), TilFile(1, kSide, kSide));
  long preview_peak[2] = {};
  i = 0;
  for (const char* workers : {"1", "8"}) {
    SCOPED_TRACE(std::string("preview, ") + workers + " workers");
    fs::remove_all(work_ / "out");
    RunSetup setup{{std::string("QUORVEL_WORKERS=") + workers}};
    const RunResult run = Start({"many", "out"}, false, setup);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(Entries(work_ / "out").size(), size_t{kCount});
    preview_peak[i++] = static_cast<long>(run.peak_memory / 1024);
  }
  EXPECT_LE(preview_peak[1], preview_peak[0] + kBudgetKiB)
      << "preview, 1 worker: " << preview_peak[0] << " KiB";

#if defined(QUORVEL_PROGRAM_EMULATOR) || defined(__SANITIZE_ADDRESS__)
  // The emulator's and the sanitizer's own memory would be limited too.
#else
  constexpr rlim_t kStep = rlim_t{2} << 20;
  rlim_t limit = LeastLimit([&](rlim_t l) { return unpack("1", l); }, kStep * 4, kStep);
  ASSERT_NE(limit, 0u) << "one worker failed under every limit";
  for (const char* workers : {"2", "4", "8"}) {
    SCOPED_TRACE(std::string(workers) + " workers under " + std::to_string(limit >> 20) + " MiB");
    const RunResult run = unpack(workers, limit);
    ExpectSuccess(run);
    EXPECT_EQ(Entries(work_ / "big.til.cadres").size(), size_t{kCount});
    EXPECT_EQ(fs::file_size(work_ / "big.til.cadres" / FrameName(kCount - 1)), frame_file);
  }
  fs::remove_all(work_ / "big.til.cadres");

  // The preview, under the least limit that one preview worker needs: the
  // same files, byte for byte, and the same box for every number.
  auto preview = [&](const std::string& workers, rlim_t address_space, const std::string& out) {
    fs::remove_all(work_ / out);
    RunSetup setup{{"QUORVEL_WORKERS=" + workers}};
    setup.address_space = address_space;
    return Start({"many", out}, false, setup);
  };
  RunResult one;
  for (limit = kStep * 4; limit < (rlim_t{256} << 20); limit += kStep) {
    one = preview("1", limit, "one");
    if (one.exit_status == 0) break;
  }
  ASSERT_LT(limit, rlim_t{256} << 20) << "one preview worker failed under every limit";
  EXPECT_EQ(one.out, "Operation succesful.\n");
  const std::vector<std::string> files = Entries(work_ / "one");
  ASSERT_EQ(files.size(), size_t{kCount});
  for (const char* workers : {"2", "3", "4", "8"}) {
    SCOPED_TRACE(std::string("preview, ") + workers + " workers under " +
                 std::to_string(limit >> 10) + " KiB");
    const RunResult run = preview(workers, limit, "out");
    EXPECT_EQ(run.err, one.err);
    EXPECT_EQ(run.out, one.out);
    EXPECT_EQ(run.exit_status, one.exit_status);
    ASSERT_EQ(Entries(work_ / "out"), files);
    for (const std::string& name : files)
      EXPECT_TRUE(ReadFile(work_ / "out" / name) == ReadFile(work_ / "one" / name)) << name;
  }
  // A step below, where one worker fails: every number fails with a box of
  // memory that names a file of the folder ("Out of memory." or, where an
  // image of the frame's size cannot be had, "Out of system resources.").
  // Which file and which of the two depend on how the earlier files left
  // the allocator's memory, so they are not compared.
  const RunResult short_one = preview("1", limit - kStep, "one");
  ASSERT_EQ(short_one.exit_status, 1);
  for (const char* workers : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("preview, ") + workers + " workers under " +
                 std::to_string((limit - kStep) >> 10) + " KiB");
    const RunResult run = preview(workers, limit - kStep, "out");
    EXPECT_TRUE(run.err.rfind("Out of memory.\nmany/", 0) == 0 ||
                run.err.rfind("Out of system resources.\nmany/", 0) == 0)
        << run.err;
    EXPECT_EQ(run.exit_status, 1);
  }
#endif
  fs::remove_all(work_);
}

// A pack's workers each hold a frame: under the least memory limit that one
// worker needs, any number of them packs the same file, since a frame that
// cannot have memory beside the others' is read by one worker alone.
TEST_F(FaultTest, PackUnderAMemoryLimitGivesTheSameFileForEveryNumberOfWorkers) {
#if defined(QUORVEL_PROGRAM_EMULATOR) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the emulator's and the sanitizer's own memory would be limited too";
#else
  constexpr int kSide = 1024, kCount = 24;
  const Bytes til = TilFile(kCount, kSide, kSide);
  const fs::path folder = work_ / "big.til.cadres";
  fs::create_directories(folder);
  for (int k = 0; k < kCount; ++k)
    WriteFile(folder / FrameName(k), ExpectedFrameBmp(colours_, kSide, kSide, FrameOf(til, k)));
  auto pack = [&](const std::string& workers, rlim_t limit) {
    fs::remove(work_ / "big.til");
    RunSetup setup{{"QUORVEL_WORKERS=" + workers}};
    setup.address_space = limit;
    return Start({"big.til.cadres"}, false, setup);
  };
  constexpr rlim_t kStep = rlim_t{1} << 20;
  const rlim_t limit = LeastLimit([&](rlim_t l) { return pack("1", l); }, kStep * 8, kStep);
  ASSERT_NE(limit, 0u) << "one worker failed under every limit";
  for (const char* workers : {"2", "3", "8"}) {
    SCOPED_TRACE(std::string(workers) + " workers under " + std::to_string(limit >> 20) + " MiB");
    const RunResult run = pack(workers, limit);
    ExpectSuccess(run);
    EXPECT_TRUE(ReadFile(work_ / "big.til") == til);
  }
  fs::remove_all(work_);
#endif
}

// A run holds its folder for the whole of its work, not only while it
// looks: a pack stopped in the middle of replacing its TIL file still holds
// the frames folder, so an unpack into that folder is refused and changes
// nothing; once the pack goes on, it finishes as if alone.
TEST_F(FaultTest, RunStoppedInItsWorkStillHoldsItsFolder) {
#ifndef QUORVEL_KILL_AT_STEP_LIBRARY
  GTEST_SKIP() << "a static program under an emulator takes no preloaded library";
#else
  const Bytes til = TilFile(2, 4, 3);
  const Bytes previous = TilFile(1, 2, 2);
  WriteFrames(work_ / "a.til.cadres", colours_, til, 4, 3, 2);
  WriteFile(work_ / "a.til", previous);
  const fs::path log = root_.Path() / "steps";
  const RunSetup setup{{"LD_PRELOAD=" QUORVEL_KILL_AT_STEP_LIBRARY, "QUORVEL_STOP_BEFORE_STEP=1",
                        "QUORVEL_STEP_LOG=" + log.string(),
                        "ASAN_OPTIONS=verify_asan_link_order=0"}};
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
  ExpectError(Start({"a.til"}),
              "Another run of Quorvel is reading the folder \"" +
                  (work_ / "a.til.cadres").string() + "\"",
              "a.til");
  EXPECT_EQ(Entries(work_ / "a.til.cadres"), frames);
  ExpectFrames(work_ / "a.til.cadres", til, 4, 3, 2);

  ASSERT_EQ(::kill(stopped, SIGCONT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pack failed";
  EXPECT_EQ(ReadFile(work_ / "a.til"), til);
  EXPECT_EQ(ReadFile(work_ / "a.til.bak"), previous);
#endif
}

// A named pipe or a device with a frame file's name is no place for a
// frame: the run neither hangs nor feeds it, and the error names it. A
// link to a device is refused as a link before any frame is written.
TEST_F(FaultTest, FrameNameHeldByAPipeOrADevice) {
  const Bytes til = TilFile(3, 4, 3);
  struct Case {
    const char* what;
    bool pipe, reader;
  } cases[] = {{"pipe without a reader", true, false},
               {"pipe with a reader", true, true},
               {"link to /dev/null", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = work_ / (std::string("case-") + std::to_string(&c - cases));
    const fs::path frames = folder / "a.til.cadres";
    fs::create_directories(frames);
    WriteFile(folder / "a.til", til);
    const fs::path odd = frames / FrameName(1);
    if (c.pipe) {
      ASSERT_EQ(::mkfifo(odd.c_str(), 0666), 0);
    } else {
      fs::create_symlink("/dev/null", odd);
    }
    const int reader = c.reader ? ::open(odd.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const RunResult run = Start({(folder / "a.til").string()});
    if (c.pipe) {
      ExpectError(run, "Cannot create file \"" + odd.string() + "\". " + Describe(EOPNOTSUPP),
                  (folder / "a.til").string());
      ExpectFrames(frames, til, 4, 3, 1);
    } else {
      ExpectError(run,
                  "Cannot write \"" + odd.string() +
                      "\": it is a symbolic link, and no file is written through a link",
                  (folder / "a.til").string());
      EXPECT_FALSE(fs::exists(frames / FrameName(0)));
    }
    EXPECT_FALSE(fs::exists(frames / FrameName(2)));
    if (reader >= 0) {
      char byte;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "a frame went into the pipe";
      ::close(reader);
    }
  }
}

// The file named exactly is the one taken, beside one that differs in case.
TEST_F(FaultTest, ExactNameTakesThatFileOnly) {
  const Bytes til = TilFile(1, 2, 2);
  WriteFile(work_ / "a.til", til);
  WriteFile(work_ / "A.TIL", "not a TIL file");
  const RunResult run = Start({"a.til"});
  ExpectSuccess(run);
  EXPECT_EQ(Entries(work_), (std::vector<std::string>{"A.TIL", "a.til", "a.til.cadres"}));
  ExpectFrames(work_ / "a.til.cadres", til, 2, 2, 1);
}

// A box that cannot be written leaves the user without the outcome: the run
// fails, as GNU tools do when their output is lost.
TEST_F(FaultTest, BoxThatCannotBeWrittenEndsWithStatus1) {
  WriteFile(work_ / "a.til", TilFile(1, 2, 2));
  for (const char* stdout_name : {"/dev/full", ""}) {
    SCOPED_TRACE(*stdout_name ? stdout_name : "standard output closed");
    RunSetup setup;
    setup.stdout_name = stdout_name;
    EXPECT_EQ(Start({"a.til"}, false, setup).exit_status, 1) << "success box";
    EXPECT_EQ(Start({}, false, setup).exit_status, 1) << "usage box";
    EXPECT_TRUE(fs::exists(work_ / "a.til.cadres" / FrameName(0)));
  }
}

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
#ifndef QUORVEL_KILL_AT_STEP_LIBRARY
  GTEST_SKIP() << "a static program under an emulator takes no preloaded library";
#else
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
    for (const std::string prefix : {"hero.til.tmp", "hero.til.old"})
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
          name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
        return true;
    return false;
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
        const RunResult run =
            Start({"hero.til.cadres"}, false,
                  {{"LD_PRELOAD=" QUORVEL_KILL_AT_STEP_LIBRARY,
                    "QUORVEL_KILL_BEFORE_STEP=" + std::to_string(step),
                    "QUORVEL_STEP_LOG=" + log.string(),
                    system.setting,
                    "ASAN_OPTIONS=verify_asan_link_order=0"}});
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
              << "the old file is neither the target nor the backup after\n" << steps;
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
#endif
}

// Starts a pack of `folder` in a child process of its own, stopped before
// step `step` of its replace when step is above 0; the child exits 0 when
// the pack succeeded, 2 when it was refused as another run's target, else 1.
pid_t StartPack(const std::string& program, const fs::path& work, const std::string& folder,
                const fs::path& target, const RunSetup& setup) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  const RunResult pack = RunProgram(program, {folder}, work, false, setup);
  const std::string refused = "Another run of Quorvel is writing the file \"" + target.string() + "\".";
  ::_exit(pack.exit_status == 0 && pack.out == "Operation succesful.\n" ? 0
          : pack.exit_status == 1 && pack.err.rfind(refused, 0) == 0 ? 2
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
#ifndef QUORVEL_KILL_AT_STEP_LIBRARY
  GTEST_SKIP() << "a static program under an emulator takes no preloaded library";
#else
  const Bytes til = WriteHeroFrames(2, 4, 2);
  const fs::path target = work_ / "hero.til", backup = work_ / "hero.til.bak";
  const fs::path log = root_.Path() / "steps.log";
  constexpr int kMostSteps = 20;  // a run that never ends its steps fails here
  for (const char* system : {"QUORVEL_NO_HARD_LINKS=", "QUORVEL_NO_HARD_LINKS=1", "QUORVEL_NO_TMPFILE=1"}) {
    for (int step = 1;; ++step) {
      SCOPED_TRACE(std::string(system) + ", stopped before step " + std::to_string(step));
      ASSERT_LT(step, kMostSteps);
      WriteFile(target, "the previous file");
      WriteFile(backup, "its backup");
      fs::remove(log);
      const RunSetup setup{{"LD_PRELOAD=" QUORVEL_KILL_AT_STEP_LIBRARY,
                            "QUORVEL_STOP_BEFORE_STEP=" + std::to_string(step),
                            "QUORVEL_STEP_LOG=" + log.string(), system,
                            "ASAN_OPTIONS=verify_asan_link_order=0"}};
      const pid_t first = StartPack(program_, work_, "hero.til.cadres", target, setup);
      ASSERT_GT(first, 0);
      // Stopped (its process id logged), or done without meeting the step.
      pid_t stopped = 0;
      int first_status = -1;
      for (int wait = 0; wait < 100 * kRunSeconds && stopped == 0; ++wait) {
        std::istringstream lines(fs::exists(log) ? ReadFile(log) : Bytes());
        for (std::string line; std::getline(lines, line);)
          if (line.rfind("stopped ", 0) == 0) stopped = static_cast<pid_t>(std::stol(line.substr(8)));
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
      EXPECT_EQ(Entries(work_), (std::vector<std::string>{"hero.til", "hero.til.bak", "hero.til.cadres"}));
    }
  }
#endif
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
  const std::vector<std::string> names{"a.til", "a.til.bak", "a.til.cadres", "b.til", "b.til.cadres"};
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

// Without /proc (a container, a chroot), the program still finds the
// palette beside itself: by the name it was started with, or by its first
// argument looked up in PATH, through a link too.
TEST_F(FaultTest, PaletteIsFoundBesideTheProgramWithoutProc) {
#ifndef QUORVEL_HIDE_PROC_LIBRARY
  GTEST_SKIP() << "a static program under an emulator takes no preloaded library";
#else
  const Bytes til = TilFile(2, 3, 2);
  WriteFile(work_ / "a.til", til);
  const fs::path links = root_.Path() / "links";
  fs::create_directories(links);
  fs::create_symlink(program_, links / "quorvel");
  const struct {
    const char* what;
    const char* hide_start_name;  // the kernel's note of the name execve was given
    fs::path path;                // PATH
    std::string argv0;
  } cases[] = {
      {"the name it was started by", "QUORVEL_HIDE_EXECFN=", "/nowhere", "quorvel"},
      {"its first argument in PATH", "QUORVEL_HIDE_EXECFN=1", bin_, "quorvel"},
      {"a link in PATH", "QUORVEL_HIDE_EXECFN=1", links, "quorvel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_ / "a.til.cadres");
    RunSetup setup{{"LD_PRELOAD=" QUORVEL_HIDE_PROC_LIBRARY, c.hide_start_name,
                    "PATH=" + c.path.string(), "ASAN_OPTIONS=verify_asan_link_order=0"}};
    setup.argv0 = c.argv0;
    ExpectSuccess(Start({"a.til"}, false, setup));
    ExpectFrames(work_ / "a.til.cadres", til, 3, 2, 2);
  }
#endif
}

// An unpack killed at any moment, then a pack of its folder: the pack
// either refuses the folder or gives back the TIL file whole, never a
// shorter one with success. The kill comes before each step of the unpack
// in turn (every creation and write of a file and every flush and removal,
// as 2 workers sharing blocks of frames meet them), in a new folder and
// again, with another TIL file of fewer frames, in the folder the killed
// unpack left; an unpack without a kill then finishes the folder, and its
// pack gives its TIL file.
TEST_F(FaultTest, UnpackKilledAtAnyStepIsNeverPackedShort) {
#ifndef QUORVEL_KILL_AT_STEP_LIBRARY
  GTEST_SKIP() << "a static program under an emulator takes no preloaded library";
#else
  // Frames of 12 KiB: about 21 to a block of the workers.
  constexpr uint16_t kWidth = 128, kHeight = 96;
  const Bytes first = TilFile(100, kWidth, kHeight);
  Bytes second = TilFile(60, kWidth, kHeight);
  for (size_t i = 6; i < second.size(); ++i) second[i] = static_cast<char>(second[i] ^ 0x5A);
  const fs::path til = work_ / "hero.til", frames = work_ / "hero.til.cadres";
  auto killed_unpack = [&](int step) {
    return Start({"hero.til"}, false,
                 {{"LD_PRELOAD=" QUORVEL_KILL_AT_STEP_LIBRARY,
                   "QUORVEL_KILL_BEFORE_STEP=" + std::to_string(step), "QUORVEL_STEP_WRITES=1",
                   "QUORVEL_WORKERS=2", "ASAN_OPTIONS=verify_asan_link_order=0"}});
  };
  // A pack of the folder into the TIL file: refused, with the file as it
  // was, or the TIL file given back whole.
  auto pack_gives_all_or_nothing = [&](const Bytes& whole) {
    const RunResult pack = Start({"hero.til.cadres"});
    if (pack.exit_status == 0) {
      EXPECT_TRUE(ReadFile(til) == whole) << "a pack after a kill gave " << ReadFile(til).size()
                                          << " bytes, not " << whole.size();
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
    EXPECT_EQ(Entries(frames).size(), 60u) << "frames beyond the count, or the mark, are left";
    ExpectSuccess(Start({"hero.til.cadres"}));
    EXPECT_TRUE(ReadFile(til) == second);
    if (HasFailure()) break;
  }
  // The creation and the write of every frame were steps, each killed
  // before once.
  EXPECT_GT(step, 200);
#endif
}

// Success is shown only once the renames are on the disk: the folder is
// flushed after the last of them.
TEST_F(FaultTest, PackFlushesTheFolderAfterItsLastRename) {
#ifndef QUORVEL_KILL_AT_STEP_LIBRARY
  GTEST_SKIP() << "a static program under an emulator takes no preloaded library";
#else
  const Bytes til = WriteHeroFrames(2, 4, 2);
  const fs::path log = root_.Path() / "steps.log";
  for (const char* before : {"no file yet", "a file and its backup"}) {
    SCOPED_TRACE(before);
    fs::remove(log);
    const RunResult run = Start({"hero.til.cadres"}, false,
                                {{"LD_PRELOAD=" QUORVEL_KILL_AT_STEP_LIBRARY,
                                  "QUORVEL_STEP_LOG=" + log.string(),
                                  "ASAN_OPTIONS=verify_asan_link_order=0"}});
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
#endif
}

}  // namespace

#endif  // __linux__ && QUORVEL_PROGRAM
