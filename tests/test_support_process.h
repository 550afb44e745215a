// Runs a program as a child process and collects what it printed and its
// exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace child_process {

// What a finished child process left: its status and its output.
struct Outcome {
  int exit_status = -1;  // -1: did not start or did not exit normally
  std::string out;       // standard output, bytes as written
  std::string err;       // standard error
  uint64_t peak_memory = 0;  // peak working set in bytes (Windows); 0 where not known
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
// The same with the given environment ("NAME=value" entries) instead of the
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
