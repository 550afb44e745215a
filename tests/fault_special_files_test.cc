// Names held by what is no plain file, end to end: folders, links that lead
// nowhere or to a device, named pipes, sockets, files that deliver less than
// their size, and a standard output that cannot be written. The program
// neither hangs nor feeds them, and the error names them.
//
// Why the real system: pipes, sockets, devices, symbolic links and sysfs
// files are the kernel's objects, with its own ways of blocking an open or
// a read; a disk in memory holds only files and folders.
#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_support_boxes.h"
#include "tests/test_support_fault.h"
#include "tests/test_support_frames.h"
#include "til/frame_names.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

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

// A box that cannot be written leaves the user without the outcome: the run
// fails, as GNU tools do when their output is lost. The standard output is
// the process's own, started on /dev/full or closed.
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

}  // namespace

#endif  // __linux__ && QUORVEL_PROGRAM
