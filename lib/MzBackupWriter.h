// Writing a file so that a failure never costs the file it replaces: the new
// bytes go to a temporary file beside the target (unnamed where the system
// allows it), and only a complete, flushed and closed file takes the
// target's name; the file it replaces is kept as "<target>.bak". At every
// moment the target's name holds the old file or the new one, and the
// backup's name the old file or the backup before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/output_target.h"
#include "platform/disk.h"
#include "platform/file.h"

// The suffix of the backup kept of a replaced file.
extern const char* const kBackupSuffix;

// The files a writer makes beside its target under names of its own.
enum class OwnFileKind {
  kTemporary,  // the new file, or a copy of the old one, being written
  kOldFile,    // the old file's second name while it is replaced
};

// A fresh name of this kind for a file beside `target`: the target's name,
// ".quorvel-tmp-" (or ".quorvel-old-") and 16 hexadecimal digits, 8 random
// ones and 8 that check them, such as "hero.til.quorvel-tmp-3f09a1c2d84be017".
std::string OwnFileName(const std::string& target, OwnFileKind kind);
// True when the file name `name` (without its folder) is one OwnFileName
// gives for a target whose file name is `target_name`: only such a file is
// ever taken for a dead writer's and removed or settled. A file of the
// user's named like a temporary file ("hero.til.tmp3") is not one, nor is
// one whose digits fail their check.
bool IsOwnFileName(const std::string& name, const std::string& target_name, OwnFileKind kind);

// A file being written under a temporary name, buffered. Commit() puts it in
// place; without a successful Commit() the destructor removes the temporary
// file, leaving the target and its backup as they were.
class TMzBackupWriter {
 public:
  // Creates the temporary file in the folder of the target, or with
  // TargetLinks::kFollowed of the file a symbolic link target stands for,
  // after settling what dead runs left there (see SettleLeftovers). The target is held for this
  // writer from here to the end of its commit: another writer of the same target (in any run) is
  // refused with Exception ("Another run of Quorvel is writing the file ..."). Raises EFCreateError
  // ("Cannot create file ...") when the temporary file cannot be made or when the target or its
  // backup is read-only, and Exception when either names a folder or something else that is not a
  // regular file (a device, a named pipe, a socket); with TargetLinks::kRefused a target that is a
  // symbolic link or has other hard links is refused too (see CheckOutputTarget). Every file it
  // makes, renames or removes goes through `disk`, which outlives it.
  TMzBackupWriter(Disk& disk, const std::string& target,
                  TargetLinks links = TargetLinks::kFollowed);
  ~TMzBackupWriter();
  TMzBackupWriter(const TMzBackupWriter&) = delete;
  TMzBackupWriter& operator=(const TMzBackupWriter&) = delete;

  // Appends bytes. Raises EWriteError ("Stream write error") when the disk
  // takes fewer, EOSError for another failure.
  void Write(const void* data, size_t size);
  // Appends a block the caller has gathered itself, with the same errors:
  // written at once, without a copy into the buffer.
  void WriteBlock(const void* data, size_t size);

  // Writes out what is buffered, flushes the file to the disk, gives it the
  // replaced file's permissions, owner, extended attributes and attributes,
  // closes it and gives it the target's name, then flushes the folder. An
  // existing target becomes the backup, replacing an older backup: it first
  // gets a second name of the writer's own (OwnFileKind::kOldFile), which becomes the backup in the
  // last move; a backup that is a hard link of the target already holds the
  // old file, and is left as it is. Any failure before the folder's flush restores the target and
  // backup as they were, removes the temporary files and raises. The new
  // file and the old one stay held until the writer is destroyed.
  void Commit();

 private:
  void Flush();
  void FlushFolder();
  void Discard();

  void HoldTarget();

  Disk& disk_;
  std::string target_;
  // The file the target names, held while this writer may replace it.
  DiskHandle target_hold_;
  // The new file, held once its handle is closed, until the last move.
  DiskHandle file_hold_;
  std::string temporary_;
  FileHandle file_;
  std::vector<uint8_t> buffer_;
  // Whether the temporary file has its name yet (see OsCreation::kTemporary).
  bool named_ = false;
  bool committed_ = false;
};
