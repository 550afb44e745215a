// The built program run as the fault tests run it (Linux): a private copy
// beside a palette image of the test's choosing, a work folder, both
// reachable by the user nobody, and a small disk that fills up.
//
// Permission faults need an unprivileged process: the program is started as
// the user nobody (uid 65534), since root ignores permissions; only root can
// switch to that user, so as any other user those cases are skipped. The
// full disk is a small tmpfs mounted for the test (root can do that here and
// in CI); where mounting is refused, the tests that need it are skipped.
#pragma once

#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support_boxes.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_process.h"

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// A run that outlives it is killed.
constexpr int kRunSeconds = 15;

// What one run of the program did, and how it is started beyond its
// arguments.
using RunResult = child_process::Outcome;
using RunSetup = child_process::Setup;

// Starts the program in cwd, as root or as nobody, and collects its output;
// a run that outlives kRunSeconds is killed.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& cwd, bool as_nobody, RunSetup setup = {});

void Chmod(const std::filesystem::path& path, mode_t mode);

// The libraries of tools/ that the tests preload into the program to make a
// call fail, or to kill or stop the program at a chosen step; null where
// the program takes none (a static program under an emulator), and the
// tests that need one are skipped.
#ifdef QUORVEL_KILL_AT_STEP_LIBRARY
constexpr const char* kKillAtStepLibrary = QUORVEL_KILL_AT_STEP_LIBRARY;
#else
constexpr const char* kKillAtStepLibrary = nullptr;
#endif
#ifdef QUORVEL_FAIL_LOCK_LIBRARY
constexpr const char* kFailLockLibrary = QUORVEL_FAIL_LOCK_LIBRARY;
#else
constexpr const char* kFailLockLibrary = nullptr;
#endif
#ifdef QUORVEL_HIDE_PROC_LIBRARY
constexpr const char* kHideProcLibrary = QUORVEL_HIDE_PROC_LIBRARY;
#else
constexpr const char* kHideProcLibrary = nullptr;
#endif
constexpr const char* kNoPreloadedLibrary =
    "a static program under an emulator takes no preloaded library";

// The setup of a run with `library` preloaded and these "NAME=value"
// settings for it.
RunSetup Preloaded(const char* library, const std::vector<std::string>& settings);

// A private copy of the program beside a palette image of the test's
// choosing, and a work folder, both reachable by nobody.
class FaultTest : public ::testing::Test {
 protected:
  FaultTest();

  // Permission faults mean nothing to root, so those cases start the program
  // as nobody, which only root may do.
  static bool CanStartAsNobody() { return ::geteuid() == 0; }
  static constexpr const char* kNeedsRoot = "starts the program as user nobody, which needs root";

  RunResult Start(const std::vector<std::string>& arguments, bool as_nobody = false,
                  const RunSetup& setup = {});
  // Starts the program, not as nobody, with `workers` workers (QUORVEL_WORKERS),
  // under the memory limit `address_space` (RLIMIT_AS; UINT64_MAX: none).
  RunResult StartWithWorkers(const std::vector<std::string>& arguments, const std::string& workers,
                             uint64_t address_space = UINT64_MAX);

  // hero.til.cadres with the frames of a TIL file of count frames of
  // width x height, as unpack writes them; the TIL file's bytes.
  frame_files::Bytes WriteHeroFrames(uint16_t count, uint16_t width, uint16_t height);

  // A folder of the work folder holding a.til, one frame of 2 x 2, with
  // the given mode.
  std::filesystem::path FolderWithOneTil(const std::string& name, mode_t til_mode);

  // Frames 0 to count - 1 of the TIL file, byte for byte, in this test's
  // colours.
  void ExpectFrames(const std::filesystem::path& folder, const frame_files::Bytes& til, int width,
                    int height, int count) {
    ::ExpectFrames(folder, colours_, til, width, height, count);
  }

  frame_files::ScratchFolder root_;
  std::filesystem::path bin_, work_;
  std::string program_;
  std::vector<frame_files::Colour> colours_ = frame_files::TestColours();
};

// A tmpfs of a few pages, unmounted (lazily, should anything still hold it)
// when the test ends.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& where, size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string error_;
};

#endif  // __linux__ && QUORVEL_PROGRAM
