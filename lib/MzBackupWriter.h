// Writing a file so that a failure never costs the file it replaces: the new
// bytes go to a temporary file beside the target, and only a complete,
// flushed and closed file takes the target's name; the file it replaces is
// kept as "<target>.bak".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

// The suffix of the backup kept of a replaced file.
extern const char* const kBackupSuffix;

// A file being written under a temporary name, buffered. Commit() puts it in
// place; without a successful Commit() the destructor removes the temporary
// file, leaving the target and its backup as they were.
class TMzBackupWriter {
 public:
  // Creates the temporary file in the target's folder. Raises EFCreateError
  // ("Cannot create file ...") when it cannot be made, and Exception when the
  // target or its backup names a folder.
  explicit TMzBackupWriter(const std::string& target);
  ~TMzBackupWriter();
  TMzBackupWriter(const TMzBackupWriter&) = delete;
  TMzBackupWriter& operator=(const TMzBackupWriter&) = delete;

  // Appends bytes. Raises EWriteError ("Stream write error") when the disk
  // takes fewer, EOSError for another failure.
  void Write(const void* data, size_t size);

  // Writes out what is buffered, flushes the file to the disk, closes it and
  // gives it the target's name. An existing target becomes the backup,
  // replacing an older backup. Any failure restores the target and backup
  // as they were, removes the temporary file and raises.
  void Commit();

  const std::string& TemporaryName() const { return temporary_; }

 private:
  void Flush();
  void Discard();

  std::string target_;
  std::string temporary_;
  FileHandle file_;
  std::vector<uint8_t> buffer_;
  bool committed_ = false;
};
