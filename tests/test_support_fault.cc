/*
 * Prepares a private copy of the program and starts it under conditions that make it fail: another
 * user, a preloaded library, a memory limit or a small disk. The Start methods of FaultTest go
 * through RunProgram, which sets the user and the time limit for each run. The folder helpers
 * write their input under work_, the current folder of those runs.
 */
#include "tests/test_support_fault.h"

#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <errno.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>

namespace fs = std::filesystem;
using namespace frame_files;

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const fs::path& cwd, bool as_nobody, RunSetup setup) {
  // These two replace whatever the caller's setup held; setup is a copy, so the caller's own stays
  // as it was.
  setup.as_nobody = as_nobody;
  setup.timeout_seconds = kRunSeconds;
  return child_process::RunWith(program, arguments, cwd.string(), setup);
}

void Chmod(const fs::path& path, mode_t mode) {
  // A failed ASSERT leaves only this function; the caller goes on.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

RunSetup Preloaded(const char* library, const std::vector<std::string>& settings) {
  RunSetup setup;
  setup.environment.reserve(settings.size() + 2);
  setup.environment.push_back(child_process::Preload(library));
  setup.environment.insert(setup.environment.end(), settings.begin(), settings.end());
  // A sanitized program accepts a library loaded before its run-time.
  setup.environment.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return setup;
}

// Both paths derive from root_, which must stay declared before them in the class.
FaultTest::FaultTest() : bin_(root_.Path() / "bin"), work_(root_.Path() / "work") {
  fs::create_directories(bin_);
  fs::create_directories(work_);
  program_ = (bin_ / "quorvel").string();
  fs::copy_file(fs::absolute(QUORVEL_PROGRAM), program_);
  WriteFile(bin_ / "QebPalette.bmp", PaletteBmp(colours_));
  // Sets the modes outright, since the umask may have narrowed them and nobody has to pass through
  // all three folders.
  for (const fs::path& p : {root_.Path(), bin_, work_}) ::chmod(p.c_str(), 0755);
}

RunResult FaultTest::Start(const std::vector<std::string>& arguments, bool as_nobody,
                           const RunSetup& setup) {
  return RunProgram(program_, arguments, work_, as_nobody, setup);
}

RunResult FaultTest::StartWithWorkers(const std::vector<std::string>& arguments,
                                      const std::string& workers, uint64_t address_space) {
  RunSetup setup{{"QUORVEL_WORKERS=" + workers}};
  setup.address_space = address_space;
  return Start(arguments, false, setup);
}

Bytes FaultTest::WriteHeroFrames(uint16_t count, uint16_t width, uint16_t height) {
  Bytes til = TilFile(count, width, height);
  WriteFrames(work_ / "hero.til.cadres", colours_, til, width, height, count);
  return til;
}

fs::path FaultTest::FolderWithOneTil(const std::string& name, mode_t til_mode) {
  fs::path folder = work_ / name;
  fs::create_directories(folder);
  WriteFile(folder / "a.til", TilFile(1, 2, 2));
  // The mode comes last: one without write permission would stop an ordinary user from writing the
  // file.
  Chmod(folder / "a.til", til_mode);
  return folder;
}

SmallDisk::SmallDisk(const fs::path& where, size_t bytes) : where_(where) {
  fs::create_directories(where);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  // Read errno at once, before another call can change it.
  if (!mounted_) error_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // Without a mount of its own, this must not detach another one at that path.
  if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
}

#endif  // __linux__ && QUORVEL_PROGRAM
