// Runs a program as a child process and collects what it printed and its
// exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace child_process {

// What a finished child process left: its status and its output.
struct Outcome {
  int exit_status = -1;    // -1: did not start, was killed or did not exit normally
  bool timed_out = false;  // killed for outliving its time (Linux)
  std::string out;         // standard output, bytes as written
  std::string err;         // standard error
  // Peak memory in bytes: the working set on Windows; on Linux the resident
  // peak that wait4 reports, which counts what the test process held when it
  // forked (PeakMemory measures from a small process instead).
  uint64_t peak_memory = 0;
};

// Starts program with the arguments (each passed as one argument, quoted on
// Windows) in the folder cwd and waits for it.
Outcome Run(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& cwd);

#ifdef _WIN32
// The same from wide arguments, passed through CreateProcessW as Explorer
// passes the items dropped on a program: names in any script reach it as
// they are.
Outcome RunWide(const std::wstring& program, const std::vector<std::wstring>& arguments,
                const std::wstring& cwd);
#endif

#ifndef _WIN32
// How a Linux run is started beyond its program, arguments and folder.
struct Setup {
  // "NAME=value" entries put before the test's own environment, which they
  // override; with replace_environment, the whole environment.
  std::vector<std::string> environment;
  // Standard output: collected when null, closed when empty, else written
  // to the named file, which must exist.
  const char* stdout_name = nullptr;
  uint64_t address_space = UINT64_MAX;  // the run's memory limit (RLIMIT_AS); UINT64_MAX: none
  bool as_nobody = false;               // run as user and group 65534 (needs root)
  int timeout_seconds = 0;              // a run that outlives it is killed; 0: no limit
  bool replace_environment = false;
  std::string argv0 = {};  // the name the program gets as its own; empty: the file's
};

Outcome RunWith(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& cwd, const Setup& setup);

// The environment entry that preloads `library` into a run.
std::string Preload(const char* library);

// Run with the given environment ("NAME=value" entries) instead of the
// test's own.
Outcome RunWithEnvironment(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& cwd, const std::vector<std::string>& environment);
#endif

// The argument words that start a built program: the program and its
// arguments, behind the emulator of a Linux cross build when there is one
// (i386 code on a kernel that may refuse it). The first word is the file to
// execute.
std::vector<std::string> StartWords(const std::string& program,
                                    const std::vector<std::string>& arguments);

// Runs the program as Run does and gives its peak resident memory in bytes,
// whatever its exit status: on Linux measured by /usr/bin/time (a small
// process that starts it), 0 when that is missing or where the system does
// not tell.
uint64_t PeakMemory(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& cwd);

}  // namespace child_process

// Sets QUORVEL_WORKERS, for this process and the programs it starts, while
// it lives.
class WorkersSetting {
 public:
  explicit WorkersSetting(const std::string& value) { Set(value.c_str()); }
  ~WorkersSetting() { Set(nullptr); }
  WorkersSetting(const WorkersSetting&) = delete;
  WorkersSetting& operator=(const WorkersSetting&) = delete;

 private:
  static void Set(const char* value);
};
