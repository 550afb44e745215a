// The order of the steps matters: nothing of the target or its backup is
// touched until the new file is complete on the disk, the target's name
// always holds the old file or the new one and the backup's name the old
// file or the backup before it, and every step after the new file is
// complete has its way back.
#include "lib/MzBackupWriter.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "lib/MzSysUtils.h"
#include "lib/output_target.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/file_replace.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/os_error.h"
#include "platform/paths.h"

const char* const kBackupSuffix = ".bak";

namespace {
// Writes are gathered into blocks of this size: few system calls for many
// small frames, bounded memory for large ones.
constexpr size_t kBufferSize = size_t{8} << 20;
// Fresh names drawn before giving up: one is taken only by chance, or by a
// folder crowded with files of such names.
constexpr int kMaxNameTries = 16;
// What names of the writer's own carry after the target's name, by kind,
// before their digits. An old file's second name is never a temporary
// file, as it may be the only name the old file has left.
constexpr const char* kOwnNameMarks[] = {".quorvel-tmp-", ".quorvel-old-"};
// The digits of an own name: a random part and its check, in hexadecimal.
constexpr size_t kRandomDigits = 8, kCheckDigits = 8;
// Tries to hold a target that other programs keep replacing meanwhile.
constexpr int kHoldAttempts = 8;
// Blocks in which a backup is copied where the file system has no hard links.
constexpr size_t kCopyBlock = size_t{1} << 20;

// The random parts of this process's names: a counter from a random start,
// its steps scrambled (splitmix64), so that no two runs, nor two names of
// one run, meet but by a chance of one in 2^32.
uint32_t RandomPart() {
  static std::atomic<uint64_t> state{[] {
    uint64_t seed =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      seed ^= (uint64_t{device()} << 32) ^ device();
    } catch (const std::exception&) {
      // Without a random device the clock alone makes the start.
    }
    return seed;
  }()};
  uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>(z ^ (z >> 31));
}

// The check of an own name's mark and random part (FNV-1a): what tells a
// name of the writer's making from one that only looks like it.
uint32_t NameCheck(const std::string& mark_and_random) {
  uint32_t hash = 2166136261u;
  for (const char c : mark_and_random) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

// A value as 8 lowercase hexadecimal digits.
std::string Hex(uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
  return text;
}

// A name of this kind beside `base` that is not taken.
std::string FreeName(Disk& disk, const std::string& base, OwnFileKind kind) {
  std::string name;
  for (int n = 0; n < kMaxNameTries; ++n) {
    name = OwnFileName(base, kind);
    if (disk.Status(name) == OsNameKind::kNone) break;
  }
  return name;  // where every one was taken, its creation reports it
}

[[noreturn]] void RaiseCreateError(const std::string& name) {
  ::RaiseCreateError(name, LastOSError());
}

// Raises the OS error `code` after clean-up calls that may have changed the
// thread's last error.
[[noreturn]] void RaiseOSError(uint32_t code) {
  SetLastOSError(code);
  RaiseLastOSErrorAt();
}

// The files beside the target with names of the writer's own making,
// temporary files and the old file's second names, found in one search.
struct OwnFiles {
  std::vector<std::string> temporaries, old_files;
};
OwnFiles FindOwnFiles(Disk& disk, const std::string& target) {
  const std::string folder = FileFolder(target);
  const std::string target_name = FileNameOnly(target);
  OwnFiles found;
  OsFindData data;
  const std::unique_ptr<DiskSearch> search = disk.FindFirst(target + ".*", data);
  if (!search) return found;
  do {
    if (data.attributes & kFileAttributeDirectory) continue;
    if (IsOwnFileName(data.name, target_name, OwnFileKind::kTemporary))
      found.temporaries.push_back(folder + data.name);
    else if (IsOwnFileName(data.name, target_name, OwnFileKind::kOldFile))
      found.old_files.push_back(folder + data.name);
  } while (search->Next(data));
  return found;
}

// True when both files hold the same bytes; false when either cannot be read.
bool SameBytes(Disk& disk, const std::string& a, const std::string& b) {
  int64_t size_a = 0, size_b = 0;
  const DiskHandle in_a(disk, disk.OpenToRead(a, 0, &size_a));
  const DiskHandle in_b(disk, disk.OpenToRead(b, 0, &size_b));
  if (!in_a.Valid() || !in_b.Valid() || size_a != size_b) return false;
  std::vector<uint8_t> block_a(kCopyBlock), block_b(kCopyBlock);
  for (;;) {
    const int64_t got_a = disk.Read(in_a.Get(), block_a.data(), block_a.size());
    const int64_t got_b = disk.Read(in_b.Get(), block_b.data(), block_b.size());
    if (got_a < 0 || got_a != got_b) return false;
    if (got_a == 0) return true;
    if (std::memcmp(block_a.data(), block_b.data(), static_cast<size_t>(got_a)) != 0) return false;
  }
}

// Settles what dead runs left beside the target, which this run holds, by
// the names of the writer's own making only (a user's "hero.til.tmp3" or
// "hero.til.old1" is none of its business): a temporary file (a new file that never took the
// target's name, or a copy of the old file cut off) is removed, and an old file's second name
// finishes its move or is undone. That second name is removed where the
// target or the backup is that file already, or the target has its bytes (a
// copy made before the new file took the name); otherwise the new file took
// the target's name and the last move was not made: it is made now, and the
// second name becomes the backup. Should there be more than one such file,
// they are all kept, as nothing tells which backup is the latest. A file
// that a running writer holds is left alone, and so is every file where the
// file system takes no locks (or on Windows, for an old file's second name):
// no run can be told dead there.
void SettleLeftovers(Disk& disk, const std::string& target, const DiskHandle& target_hold) {
  const OwnFiles found = FindOwnFiles(disk, target);
  for (const std::string& name : found.temporaries) disk.RemoveUnheld(name);
  const std::string backup = target + kBackupSuffix;
  std::vector<std::pair<std::string, DiskHandle>> unfinished;
  for (const std::string& name : found.old_files) {
    // A second name of the target, which this run holds.
    if (target_hold.Valid() && disk.NameIsOpenFile(name, target_hold.Get())) {
      disk.Remove(name);
      continue;
    }
    NativeHandle handle = kInvalidHandle;
    const OsHoldResult hold = disk.Hold(name, &handle);
    DiskHandle held(disk, handle);
    if (hold != OsHoldResult::kHeld) continue;
    if (disk.NameIsOpenFile(target, held.Get()) || disk.NameIsOpenFile(backup, held.Get()) ||
        SameBytes(disk, name, target)) {
      disk.Remove(name);
    } else {
      unfinished.emplace_back(name, std::move(held));
    }
  }
  if (unfinished.size() == 1) disk.Rename(unfinished.front().first, backup);
}

[[noreturn]] void RaiseHeldByAnother(const std::string& target) {
  throw Exception("Another run of Quorvel is writing the file \"" + ExpandFileName(target) + "\"");
}

// Copies the file `from` with its attributes to the new file `to`, flushed
// to the disk, for a backup where the file system has no hard links. False with the last OS
// error set; a part written is removed.
bool CopyFileFlushed(Disk& disk, const std::string& from, const std::string& to) {
  int64_t size = 0;
  const DiskHandle in(disk, disk.OpenToRead(from, kFileFlagSequentialScan, &size));
  if (!in.Valid()) return false;
  FileHandle out(disk.Create(to, OsCreation::kNew));
  if (!out.Valid()) return false;
  std::vector<uint8_t> block(kCopyBlock);
  bool copied = true;
  for (;;) {
    const int64_t got = disk.Read(in.Get(), block.data(), block.size());
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    // A short write means a full disk: writing the rest again fails with
    // the system's error for it.
    int64_t done = 0;
    while (done < got) {
      const OsWritePiece piece{block.data() + done, static_cast<size_t>(got - done)};
      const int64_t put = disk.Write(out.Get(), &piece, 1);
      if (put <= 0) break;
      done += put;
    }
    if (done < got) {
      copied = false;
      break;
    }
  }
  if (copied) disk.CopyAttributes(from, out.Get());
  copied = copied && disk.Flush(out.Get()) && CloseOutput(disk, out);
  if (!copied) {
    const uint32_t code = LastOSError();
    (void)CloseOutput(disk, out);
    disk.Remove(to);
    SetLastOSError(code);
  }
  return copied;
}

// Gives the old file `target` the second name `old_file` as a copy, where
// the file system has no hard links: the copy is written under a temporary
// name and takes `old_file` only once complete, so that a second name
// always holds the whole old file. False with the last OS error set.
bool CopyOldFile(Disk& disk, const std::string& target, const std::string& old_file) {
  const std::string copy = FreeName(disk, target, OwnFileKind::kTemporary);
  if (!CopyFileFlushed(disk, target, copy)) return false;
  if (disk.Rename(copy, old_file)) return true;
  const uint32_t code = LastOSError();
  disk.Remove(copy);
  SetLastOSError(code);
  return false;
}

// Raises the OS error `code` of a step that replaces `name` (the target or
// its backup): a file another program holds open is named, with what to do.
[[noreturn]] void RaiseReplaceError(Disk& disk, uint32_t code, const std::string& name) {
  if (disk.InUse(name, code))
    throw Exception("The file \"" + ExpandFileName(name) +
                    "\" is in use by another program; close it and pack again");
  RaiseOSError(code);
}

// A write that fell short, or failed for lack of room, is "Stream write
// error", as a frame file's is; another failure is the OS error.
void CheckWritten(int64_t written, size_t size) {
  if (written < 0 && !IsDiskFullError(LastOSError())) RaiseLastOSErrorAt();
  if (written < 0 || static_cast<size_t>(written) != size) throw EWriteError();
}
}  // namespace

std::string OwnFileName(const std::string& target, OwnFileKind kind) {
  const std::string mark = kOwnNameMarks[static_cast<int>(kind)] + Hex(RandomPart());
  return target + mark + Hex(NameCheck(mark));
}

bool IsOwnFileName(const std::string& name, const std::string& target_name, OwnFileKind kind) {
  const std::string mark = kOwnNameMarks[static_cast<int>(kind)];
  const size_t digits_at = target_name.size() + mark.size();
  if (name.size() != digits_at + kRandomDigits + kCheckDigits ||
      name.compare(0, target_name.size(), target_name) != 0 ||
      name.compare(target_name.size(), mark.size(), mark) != 0)
    return false;
  const std::string mark_and_random = name.substr(target_name.size(), mark.size() + kRandomDigits);
  return name.compare(digits_at + kRandomDigits, kCheckDigits, Hex(NameCheck(mark_and_random))) ==
         0;
}

TMzBackupWriter::TMzBackupWriter(Disk& disk, const std::string& target, TargetLinks links)
    // A symbolic link that a pack's target is stays as it is: the file it
    // stands for is replaced, and its backup and temporary files are beside
    // that file.
    : disk_(disk), target_(links == TargetLinks::kFollowed ? disk.FinalName(target) : target) {
  // Refused before anything: a folder in the place of the target or its
  // backup (which could not be renamed back on a failure, nor removed after
  // success), anything but a regular file, and a read-only file.
  CheckOutputTarget(disk_, target_, links);
  // The backup's name is only ever renamed onto: a link there is replaced,
  // never written through.
  CheckOutputTarget(disk_, target_ + kBackupSuffix, TargetLinks::kFollowed);
  HoldTarget();
  SettleLeftovers(disk_, target_, target_hold_);
  // Created new, never over an existing file: the name may not be taken.
  // Where it can be, the file has no name until it is complete.
  temporary_ = FreeName(disk_, target_, OwnFileKind::kTemporary);
  file_ = FileHandle(disk_.Create(temporary_, OsCreation::kTemporary));
  if (!file_.Valid()) RaiseCreateError(temporary_);
  named_ = disk_.HasName(file_.Get());
}

TMzBackupWriter::~TMzBackupWriter() {
  if (!committed_) Discard();
}

void TMzBackupWriter::Discard() {
  (void)CloseOutput(disk_, file_);  // the file is given up; nothing of it is reported
  // An unnamed file is gone with its handle; the name it would have had may
  // be someone else's by now.
  if (named_) disk_.Remove(temporary_);
}

void TMzBackupWriter::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (buffer_.size() + size > kBufferSize) {
    // A block this large goes out on its own, without a copy.
    if (size >= kBufferSize) return WriteBlock(data, size);
    Flush();
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void TMzBackupWriter::WriteBlock(const void* data, size_t size) {
  Flush();
  if (size == 0) return;
  const OsWritePiece piece{static_cast<const uint8_t*>(data), size};
  const int64_t written = disk_.Write(file_.Get(), &piece, 1);
  CheckWritten(written, size);
}

void TMzBackupWriter::Flush() {
  if (buffer_.empty()) return;
  const OsWritePiece piece{buffer_.data(), buffer_.size()};
  const int64_t written = disk_.Write(file_.Get(), &piece, 1);
  CheckWritten(written, buffer_.size());
  buffer_.clear();
}

void TMzBackupWriter::HoldTarget() {
  // A target that another program replaces meanwhile is held again, as the
  // file it names now.
  for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
    if (target_hold_.Valid() && disk_.NameIsOpenFile(target_, target_hold_.Get())) return;
    target_hold_.Reset();
    if (disk_.Status(target_) == OsNameKind::kNone) return;
    NativeHandle handle = kInvalidHandle;
    const OsHoldResult hold = disk_.Hold(target_, &handle);
    DiskHandle held(disk_, handle);
    switch (hold) {
      case OsHoldResult::kHeldByAnother:
        RaiseHeldByAnother(target_);
      case OsHoldResult::kNoLocks:
        return;
      case OsHoldResult::kHeld:
        target_hold_ = std::move(held);
        break;
    }
  }
}

void TMzBackupWriter::Commit() {
  Flush();
  if (!disk_.Flush(file_.Get())) RaiseLastOSErrorAt();
  // The file that is replaced is the one the target names now.
  HoldTarget();
  // The new file stays held after its handle is closed, until the last move.
  file_hold_ = DiskHandle(disk_, disk_.KeepHold(file_.Get()));
  const bool replacing = disk_.Status(target_) != OsNameKind::kNone;
  if (replacing) disk_.CopyAttributes(target_, file_.Get());

  if (!named_) {
    // With no file to keep, the unnamed file takes the target's name at
    // once; otherwise a free temporary name first.
    const std::string name =
        replacing ? FreeName(disk_, target_, OwnFileKind::kTemporary) : target_;
    if (!disk_.LinkOpen(file_.Get(), name)) RaiseLastOSErrorAt();
    temporary_ = name;
    named_ = true;
    if (!replacing) {
      if (!CloseOutput(disk_, file_)) {
        disk_.Remove(target_);
        named_ = false;
        throw EWriteError();  // what was written may be lost
      }
      committed_ = true;
      FlushFolder();
      return;
    }
  }
  if (!CloseOutput(disk_, file_)) throw EWriteError();  // what was written may be lost

  if (!replacing) {
    // Nothing to keep: an older backup stays as it is.
    if (!disk_.Rename(temporary_, target_)) RaiseLastOSErrorAt();
    committed_ = true;
    FlushFolder();
    return;
  }

  // 1. The old file gets a second name (a hard link, or a copy where the
  // file system has none), 2. the new file takes the target's name, 3. the
  // old file's second name becomes the backup, replacing an older one.
  // Each step replaces one name in one move, so the target and the backup
  // are never missing; each failure undoes the steps before it.
  const std::string backup = target_ + kBackupSuffix;
  // A file held open could not be replaced, and a second name of the held
  // target not removed again: refused before the first step.
  for (const std::string& name : {target_, backup})
    if (disk_.InUse(name, 0)) RaiseReplaceError(disk_, 0, name);
  // A backup that is a hard link of the old file holds it already: the new
  // file takes the target's name, and that is all.
  if (disk_.LinksOf(backup) == OsLinkRefusal::kHardLink && disk_.SameFile(target_, backup)) {
    if (!disk_.Rename(temporary_, target_)) RaiseReplaceError(disk_, LastOSError(), target_);
    committed_ = true;
    FlushFolder();
    return;
  }
  const std::string old_file = FreeName(disk_, target_, OwnFileKind::kOldFile);
  if (!disk_.Link(target_, old_file) && !CopyOldFile(disk_, target_, old_file)) {
    // A copy that finds the disk full is a write that fell short.
    if (IsDiskFullError(LastOSError())) throw EWriteError();
    RaiseReplaceError(disk_, LastOSError(), target_);
  }
  if (!disk_.Rename(temporary_, target_)) {
    const uint32_t code = LastOSError();
    disk_.Remove(old_file);
    RaiseReplaceError(disk_, code, target_);
  }
  committed_ = true;
  if (!disk_.Rename(old_file, backup)) {
    const uint32_t code = LastOSError();
    disk_.Rename(old_file, target_);
    RaiseReplaceError(disk_, code, backup);
  }
  FlushFolder();
}

void TMzBackupWriter::FlushFolder() {
  // Until the folder is on the disk, a power failure may bring back the
  // names as they were before the moves.
  if (!disk_.FlushFolder(FileFolder(target_))) RaiseLastOSErrorAt();
}
