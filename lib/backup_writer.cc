// The order of the steps matters: nothing of the target or its backup is
// touched until the new file is complete on the disk, and every rename after
// that has its way back.
#include "lib/MzBackupWriter.h"

#include <cstring>

#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/file_replace.h"
#include "platform/os_error.h"
#include "platform/paths.h"

const char* const kBackupSuffix = ".bak";

namespace {
// Writes are gathered into blocks of this size: few system calls for many
// small frames, bounded memory for large ones.
constexpr size_t kBufferSize = size_t{8} << 20;
// Temporary names tried before giving up on a folder crowded with them.
constexpr int kMaxTemporaryNames = 1000;

// A name beside `base` that is not taken: base + suffix + a number.
std::string FreeName(const std::string& base, const char* suffix) {
  for (int n = 0; n < kMaxTemporaryNames; ++n) {
    std::string name = base + suffix + std::to_string(n);
    if (OsKindOfName(name) == OsNameKind::kNone) return name;
  }
  return base + suffix;
}

[[noreturn]] void RaiseCreateError(const std::string& name) {
  const uint32_t code = LastOSError();
  throw EFCreateError("Cannot create file \"" + ExpandFileName(name) + "\". " +
                      SysErrorMessage(code));
}

// Raises the OS error `code` after clean-up calls that may have changed the
// thread's last error.
[[noreturn]] void RaiseOSError(uint32_t code) {
  SetLastOSError(code);
  RaiseLastOSErrorAt();
}
// A write that fell short, or failed for lack of room, is "Stream write
// error", as a frame file's is; another failure is the OS error.
void CheckWritten(int64_t written, size_t size) {
  if (written < 0 && !IsDiskFullError(LastOSError())) RaiseLastOSErrorAt();
  if (written < 0 || static_cast<size_t>(written) != size) throw EWriteError();
}
}  // namespace

TMzBackupWriter::TMzBackupWriter(const std::string& target) : target_(target) {
  // A folder in the place of the target or its backup could not be renamed
  // back on a failure, nor removed after success: refused before anything.
  for (const std::string& name : {target, target + kBackupSuffix})
    if (OsKindOfName(name) == OsNameKind::kFolder)
      throw Exception("\"" + ExpandFileName(name) + "\" is a folder");
  // Created new, never over an existing file: the name may not be taken.
  temporary_ = FreeName(target, ".tmp");
  file_ = FileHandle(OutputDisk().Create(temporary_, kGenericWrite, 0, kCreateNew));
  if (!file_.Valid()) RaiseCreateError(temporary_);
}

TMzBackupWriter::~TMzBackupWriter() {
  if (!committed_) Discard();
}

void TMzBackupWriter::Discard() {
  (void)file_.Close();  // the file is given up; nothing of it is reported
  OsDeleteFile(temporary_);
}

void TMzBackupWriter::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (buffer_.size() + size > kBufferSize) {
    Flush();
    if (size >= kBufferSize) {
      // A block this large goes out on its own, without a copy.
      const OsWritePiece piece{bytes, size};
      const int64_t written = OutputDisk().Write(file_.Get(), &piece, 1);
      CheckWritten(written, size);
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void TMzBackupWriter::Flush() {
  if (buffer_.empty()) return;
  const OsWritePiece piece{buffer_.data(), buffer_.size()};
  const int64_t written = OutputDisk().Write(file_.Get(), &piece, 1);
  CheckWritten(written, buffer_.size());
  buffer_.clear();
}

void TMzBackupWriter::Commit() {
  Flush();
  if (!OutputDisk().Flush(file_.Get())) RaiseLastOSErrorAt();
  if (!CloseOutput(file_)) throw EWriteError();  // what was written may be lost

  if (OsKindOfName(target_) == OsNameKind::kNone) {
    // Nothing to keep: an older backup stays as it is.
    if (!OsRenameFile(temporary_, target_)) RaiseLastOSErrorAt();
    committed_ = true;
    return;
  }

  // 1. An older backup steps aside, 2. the target becomes the backup, 3. the
  // new file becomes the target, 4. the older backup goes. Each failure
  // undoes the steps before it, so target and backup stay as they were.
  const std::string backup = target_ + kBackupSuffix;
  std::string older;
  if (OsKindOfName(backup) != OsNameKind::kNone) {
    older = FreeName(backup, ".old");
    if (!OsRenameFile(backup, older)) RaiseLastOSErrorAt();
  }
  if (!OsRenameFile(target_, backup)) {
    const uint32_t code = LastOSError();
    if (!older.empty()) OsRenameFile(older, backup);
    RaiseOSError(code);
  }
  if (!OsRenameFile(temporary_, target_)) {
    const uint32_t code = LastOSError();
    OsRenameFile(backup, target_);
    if (!older.empty()) OsRenameFile(older, backup);
    RaiseOSError(code);
  }
  committed_ = true;
  if (!older.empty()) OsDeleteFile(older);
}
