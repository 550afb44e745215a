#include "tests/test_support_process.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/test_support_frames.h"

#ifdef _WIN32
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32, no psapi.dll
#include <windows.h>
#include <psapi.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace child_process {
namespace {
#ifdef _WIN32
// Quotes every argument: the program splits its command line at blanks
// outside double quotes and removes the quotes.
std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& a : arguments) line += L" \"" + a + L"\"";
  return line;
}

// A test's text as the system's ANSI calls take it, in the code page they
// use, as CreateProcessA converts it.
std::wstring FromAnsi(const std::string& text) {
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

HANDLE InheritableFile(const std::wstring& name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int StartWide(const std::wstring& program, const std::vector<std::wstring>& arguments,
              const std::wstring& cwd, const std::string& out, const std::string& err,
              uint64_t& peak_memory) {
  HANDLE in_handle = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out_handle = InheritableFile(FromAnsi(out), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err_handle = InheritableFile(FromAnsi(err), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_handle;
  si.hStdOutput = out_handle;
  si.hStdError = err_handle;
  PROCESS_INFORMATION pi{};
  std::wstring line = CommandLine(program, arguments);
  int status = -1;
  if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.c_str(), &si, &pi)) {
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(pi.hProcess, &code)) status = static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (::GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters))
      peak_memory = counters.PeakWorkingSetSize;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  for (HANDLE h : {in_handle, out_handle, err_handle})
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return status;
}

int Start(const std::string& program, const std::vector<std::string>& arguments,
          const std::string& cwd, const std::string& out, const std::string& err,
          uint64_t& peak_memory) {
  std::vector<std::wstring> wide;
  for (const std::string& a : arguments) wide.push_back(FromAnsi(a));
  return StartWide(FromAnsi(program), wide, FromAnsi(cwd), out, err, peak_memory);
}
#else
// Starts the command words (the first is the file to execute) and waits.
int Spawn(std::vector<std::string> words, const std::string& cwd, const std::string& out,
          const std::string& err, uint64_t& peak_memory, char* const* environment = environ) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child's own peak includes what this (large) process held when it was
  // spawned, so it tells nothing here; PeakMemory measures from a small one.
  peak_memory = 0;
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

int Start(const std::string& program, const std::vector<std::string>& arguments,
          const std::string& cwd, const std::string& out, const std::string& err,
          uint64_t& peak_memory, char* const* environment = environ) {
  return Spawn(StartWords(program, arguments), cwd, out, err, peak_memory, environment);
}
#endif
}  // namespace

std::vector<std::string> StartWords(const std::string& program,
                                    const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
#ifdef QUORVEL_PROGRAM_EMULATOR
  words.push_back(QUORVEL_PROGRAM_EMULATOR);
#endif
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

namespace {
// Runs the program with its output captured in files of a scratch folder, so
// that it neither blocks on a full pipe nor shows up in the folders under
// test.
template <typename Starter>
Outcome Capture(Starter start) {
  frame_files::ScratchFolder capture;
  const std::string out = (capture.Path() / "stdout").string();
  const std::string err = (capture.Path() / "stderr").string();
  Outcome outcome;
  outcome.exit_status = start(out, err, outcome.peak_memory);
  if (std::filesystem::exists(out)) outcome.out = frame_files::ReadFile(out);
  if (std::filesystem::exists(err)) outcome.err = frame_files::ReadFile(err);
  return outcome;
}
}  // namespace

Outcome Run(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& cwd) {
  return Capture([&](const std::string& out, const std::string& err, uint64_t& peak_memory) {
    return Start(program, arguments, cwd, out, err, peak_memory);
  });
}

#ifdef _WIN32
Outcome RunWide(const std::wstring& program, const std::vector<std::wstring>& arguments,
                const std::wstring& cwd) {
  return Capture([&](const std::string& out, const std::string& err, uint64_t& peak_memory) {
    return StartWide(program, arguments, cwd, out, err, peak_memory);
  });
}
#endif

#ifndef _WIN32
Outcome RunWithEnvironment(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& cwd, const std::vector<std::string>& environment) {
  std::vector<char*> variables;
  for (const std::string& v : environment) variables.push_back(const_cast<char*>(v.c_str()));
  variables.push_back(nullptr);
  return Capture([&](const std::string& out, const std::string& err, uint64_t& peak_memory) {
    return Start(program, arguments, cwd, out, err, peak_memory, variables.data());
  });
}
#endif

uint64_t PeakMemory(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& cwd) {
#ifdef _WIN32
  return Run(program, arguments, cwd).peak_memory;
#else
  const std::string time = "/usr/bin/time";
  if (::access(time.c_str(), X_OK) != 0) return 0;
  frame_files::ScratchFolder capture;
  const std::string report = (capture.Path() / "peak").string();
  // time itself is a native program; only the program behind it may need
  // the emulator.
  std::vector<std::string> words = {time, "-f", "%M", "-o", report};
  for (std::string& w : StartWords(program, arguments)) words.push_back(std::move(w));
  const Outcome timed = Capture([&](const std::string& out, const std::string& err, uint64_t& peak) {
    return Spawn(words, cwd, out, err, peak);
  });
  if (timed.exit_status < 0 || !std::filesystem::exists(report)) return 0;
  // After a failed run, time puts a line with the exit status first; the
  // figure is on the last line.
  std::string kib = frame_files::ReadFile(report);
  while (!kib.empty() && kib.back() == '\n') kib.pop_back();
  kib = kib.substr(kib.find_last_of('\n') + 1);
  return kib.empty() ? 0 : std::stoull(kib) * 1024;
#endif
}

}  // namespace child_process

void WorkersSetting::Set(const char* value) {
#ifdef _WIN32
  // The run-time library's copy, which getenv reads, and the system's, which
  // started programs inherit.
  ::_putenv_s("QUORVEL_WORKERS", value ? value : "");
  ::SetEnvironmentVariableA("QUORVEL_WORKERS", value);
#else
  if (value)
    ::setenv("QUORVEL_WORKERS", value, 1);
  else
    ::unsetenv("QUORVEL_WORKERS");
#endif
}
