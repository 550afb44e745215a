// Helpers for the system-utility tests: throw-away folders, small files, a
// changed current folder, and (Linux) running a case in a child process as
// the unprivileged user, where file permissions apply even to root's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_support_frames.h"

// The platform's folder delimiter as a string.
#ifdef _WIN32
inline const std::string kSep = "\\";
#else
inline const std::string kSep = "/";
#endif

// A scratch folder (frame_files::ScratchFolder) that every user may enter
// and read, named by strings as the system-utility calls take them.
class SysTempFolder {
 public:
  SysTempFolder();

  // The folder's absolute name, without a trailing delimiter.
  const std::string& Path() const { return path_; }
  // Path() + delimiter + relative (whose "/" become the platform delimiter).
  std::string operator/(const std::string& relative) const;

 private:
  frame_files::ScratchFolder folder_;
  std::string path_;
};

// Writes the bytes as the whole file.
void WriteBytes(const std::string& name, const std::string& bytes);
// Creates a folder and its parents.
void MakeFolders(const std::string& name);
bool FileExists(const std::string& name);
// The entry names of a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& name);

// Makes a folder the current one for the object's lifetime.
class CurrentFolderScope {
 public:
  explicit CurrentFolderScope(const std::string& folder);
  ~CurrentFolderScope();
  CurrentFolderScope(const CurrentFolderScope&) = delete;
  CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

 private:
  std::filesystem::path saved_;
};

// True when no handle of this process has the file open: Linux looks through
// /proc/self/fd, Windows opens the file unshared for writing.
bool NoHandleOpenOn(const std::string& name);

#ifndef _WIN32
// The unprivileged user and group the permission cases run as.
constexpr unsigned kNobodyId = 65534;

// Runs body in a forked child. When the tests run as root, the child first
// becomes user and group 65534 so that permissions bind it. Returns what
// body returned, "exception: <message>" for an exception, or a text that
// starts with "child:" when the child could not run or report.
std::string RunInChildAsNobody(const std::function<std::string()>& body);
#endif

// "EOSError <code>: <message>" for the EOSError that call raises, or a
// description of what happened instead.
std::string DescribeOSError(const std::function<void()>& call);
