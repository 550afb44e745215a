#include "tests/test_support_process.h"

#include <cstring>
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
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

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
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

HANDLE InheritableFile(const std::wstring& name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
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
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Starts the command words (the first is the file to execute) in cwd as the
// setup says, collects its output through pipes and waits for it.
Outcome Spawn(std::vector<std::string> words, const std::string& cwd, const Setup& setup) {
  const std::string file = words.at(0);
  if (!setup.argv0.empty()) words[0] = setup.argv0;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = setup.environment;
  // The test's own variables but those the setup names: an emulator takes
  // the last of two entries of one name, the C library the first.
  const auto named = [&](const char* entry) {
    for (const std::string& v : setup.environment) {
      const size_t name = v.find('=');
      if (name != std::string::npos && std::strncmp(entry, v.c_str(), name + 1) == 0) return true;
    }
    return false;
  };
  if (!setup.replace_environment)
    for (char** e = environ; *e; ++e)
      if (!named(*e)) variables.emplace_back(*e);
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  Outcome outcome;
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return outcome;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return outcome;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (!setup.stdout_name) {
      ::dup2(out_pipe[1], 1);
    } else if (!*setup.stdout_name) {
      ::close(1);
    } else {
      const int out = ::open(setup.stdout_name, O_WRONLY);
      if (out < 0) ::_exit(124);
      ::dup2(out, 1);
    }
    ::dup2(err_pipe[1], 2);
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, 0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const rlimit limit{static_cast<rlim_t>(setup.address_space),
                       static_cast<rlim_t>(setup.address_space)};
    if (setup.address_space != UINT64_MAX && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(123);
    if (setup.as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0))
      ::_exit(125);
    ::execve(file.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return outcome;
  }

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(setup.timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    int wait_ms = -1;
    if (setup.timeout_seconds > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        outcome.timed_out = true;
        ::kill(pid, SIGKILL);
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (!outcome.timed_out && WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  outcome.peak_memory = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  return outcome;
}
#endif
}  // namespace

std::vector<std::string> StartWords(const std::string& program,
                                    const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
#ifdef QUORVEL_PROGRAM_EMULATOR
  // Made in place from the name: a string moved in from a temporary made
  // GCC 12 see a copy beyond the temporary at 32 bits (-Warray-bounds).
  words.emplace_back(QUORVEL_PROGRAM_EMULATOR);
#endif
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

#ifdef _WIN32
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

Outcome RunWide(const std::wstring& program, const std::vector<std::wstring>& arguments,
                const std::wstring& cwd) {
  return Capture([&](const std::string& out, const std::string& err, uint64_t& peak_memory) {
    return StartWide(program, arguments, cwd, out, err, peak_memory);
  });
}
#else
Outcome Run(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& cwd) {
  return Spawn(StartWords(program, arguments), cwd, Setup{});
}

std::string Preload(const char* library) {
  // Built out of line: GCC 12 warns of a copy out of bounds when the
  // concatenation is inlined into a list of entries.
  std::string entry = "LD_PRELOAD=";
  entry += library;
  return entry;
}

Outcome RunWith(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& cwd, const Setup& setup) {
  return Spawn(StartWords(program, arguments), cwd, setup);
}

Outcome RunWithEnvironment(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& cwd, const std::vector<std::string>& environment) {
  Setup setup;
  setup.environment = environment;
  setup.replace_environment = true;
  return RunWith(program, arguments, cwd, setup);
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
  const Outcome timed = Spawn(words, cwd, Setup{});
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
