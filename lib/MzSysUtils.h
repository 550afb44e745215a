// System utilities: path tools, the executable's folder, reading files,
// operating-system errors and message boxes. The overlay stream and the
// directory search have headers of their own (MzReplaceStream.h,
// MzFindFile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>

#include "platform/byte_array.h"
#include "platform/file.h"

class Disk;

// The folder of the running executable's real file, with its trailing
// delimiter; set before main runs.
extern std::string AppPath;

// The path up to and including its last delimiter; empty when it has none.
std::string FileFolder(const std::string& path);
// Everything after the last delimiter; the whole path when it has none.
std::string FileNameOnly(const std::string& path);
// True when the byte at the 1-based index is a trailing-type delimiter and a
// character of its own.
bool IsPathDelimiterAt(const std::string& path, int index);
std::string WithTrailingDelimiter(const std::string& path);
std::string WithoutTrailingDelimiter(const std::string& path);
// Creates the folder and its missing parents on the disk; false exactly
// when creating a folder failed. The reason stays in the last OS error, and `failed`, when
// given, receives the folder that was tried. A name longer than the system
// takes fails at once with the system's error for it. Linux makes the
// folders along the path as the kernel resolves it (as mkdir -p does), so
// "a/.." and "link/../b" work as they do in every other program; Windows
// resolves "." and ".." by the name alone, as its own calls do.
bool ForceFolders(Disk& disk, const std::string& folder, std::string* failed = nullptr);
// ForceFolders that raises EFCreateError, "Cannot create file "%s". %s", for
// the folder that could not be made, with the system's reason.
void ForceFoldersOrRaise(Disk& disk, const std::string& folder);

// Raises EOSError for the thread's last OS error: "System Error.  Code:
// %d.\r\n%s", or "A call to an OS function failed" for code 0.
[[noreturn]] void RaiseLastOSErrorAt(
    const std::source_location& where = std::source_location::current());

// A file of a disk opened for reading in pieces at 64-bit offsets, so that
// files of any size are read in blocks into a reused buffer. Every failure
// raises EOSError; the handle is closed through the disk on every way out.
class TMzFileReader {
 public:
  // Opens the file for sequential reading, sharing reading only, and takes
  // its size.
  TMzFileReader(Disk& disk, const std::string& file_name);
  ~TMzFileReader();
  TMzFileReader(const TMzFileReader&) = delete;
  TMzFileReader& operator=(const TMzFileReader&) = delete;
  uint64_t Size() const { return size_; }
  // Reads exactly count bytes from offset. A file that delivers fewer (it
  // shrank while read) raises "A call to an OS function failed". Safe to
  // call from several threads at once.
  void ReadAt(void* buffer, size_t count, uint64_t offset) const;

 private:
  Disk& disk_;
  NativeHandle handle_ = kInvalidHandle;
  uint64_t size_ = 0;
};

// Raises EOSError unless a read asked for `count` bytes delivered them all
// (`got`; -1 when the read failed): the system's error for a failed read,
// "A call to an OS function failed" for a short one (the file shrank while
// read), for which the system set no code.
void RaiseUnlessWholeRead(int64_t got, size_t count);

// Shows a modal message box; returns the button pressed, 0 on failure.
int ShowMessageBox(void* owner, const std::string& text, const std::string& caption,
                   uint32_t flags);
