/*
 * Gives the system-utility tests real folders and files to work on, and ways to observe what a
 * call did to them. Setup helpers throw when the system refuses, so a test stops at the cause.
 * Probes and runners turn an outcome into a bool or a text that a test can compare. The current
 * folder is shared by the whole process, so its scope object must end before other tests rely on
 * relative names.
 */
#include "tests/test_support_sysutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "platform/exceptions.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace fs = std::filesystem;

SysTempFolder::SysTempFolder() : path_(folder_.Name()) {
#ifndef _WIN32
  // The unprivileged child of the permission cases must enter it.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
#endif
}

std::string SysTempFolder::operator/(const std::string& relative) const {
  std::string native = relative;
  std::replace(native.begin(), native.end(), '/', kSep[0]);
  return path_ + kSep + native;
}

void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed through the write, so this one check covers both.
  if (!out) throw std::runtime_error("cannot write " + name);
}

void MakeFolders(const std::string& name) { fs::create_directories(name); }

bool FileExists(const std::string& name) {
  std::error_code ec;
  // With the error code, a lookup that fails, as in a folder that may not be searched, gives false
  // instead of throwing.
  return fs::exists(name, ec);
}

std::vector<std::string> FolderEntries(const std::string& name) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(name))
    names.push_back(entry.path().filename().string());
  // The iterator promises no order, so tests could not compare the list unsorted.
  std::sort(names.begin(), names.end());
  return names;
}

CurrentFolderScope::CurrentFolderScope(const std::string& folder) : saved_(fs::current_path()) {
  fs::current_path(folder);
}

CurrentFolderScope::~CurrentFolderScope() {
  std::error_code ec;
  // A destructor must not throw, so a saved folder that has since gone is ignored.
  fs::current_path(saved_, ec);
}

bool NoHandleOpenOn(const std::string& name) {
#ifdef _WIN32
  // Share mode 0 makes the open fail while another handle has the file open; a missing file gives
  // false too.
  HANDLE h = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
#else
  // The links in /proc/self/fd hold resolved paths, so the name is resolved as well; a missing
  // file throws here.
  const fs::path target = fs::canonical(name);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path linked = fs::read_symlink(entry.path(), ec);
    if (!ec && linked == target) return false;
  }
  return true;
#endif
}

#ifndef _WIN32
std::string RunInChildAsNobody(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "child: no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return "child: no fork";
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string result;
    // Groups go first: after setuid the child would lack the right to change them.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0)) {
      result = "child: cannot become user 65534";
    } else {
      try {
        result = body();
      } catch (const std::exception& e) {
        result = std::string("exception: ") + e.what();
      }
    }
    size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = ::write(pipe_fds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(done == result.size() ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  // Reading to the end comes before waitpid, since a result larger than the pipe's buffer would
  // leave the child blocked in write.
  std::string result;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child: ended abnormally";
  return result;
}
#endif

std::string DescribeOSError(const std::function<void()>& call) {
  try {
    call();
  } catch (const EOSError& e) {
    return "EOSError " + std::to_string(e.ErrorCode()) + ": " + e.Message();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "no exception";
}
