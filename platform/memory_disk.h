// A disk held in memory: folders, files and their hard links, behind the
// same calls as the real disk, with any call made to fail with any system
// error where a test asks for it. Tests of the code that writes and reads
// through a Disk run on it in-process, as any user, on every system alike.
//
// MemoryDisk, a disk in memory (folders, files, hard links, a capacity;
// searches listing the entries that match a mask, "." and ".." included, and
// the count of those still open) whose calls fail where a test says: the n-th
// call of a kind, or every one, on names that end as given, with any system
// error. For the backup writer it keeps a writer's hold per file (taken by
// Hold and by a new file of OsCreation::kTemporary, shared by KeepHold, ended
// by the last Close of a handle that has it: a second writer meets
// kHeldByAnother), makes a writer's new file unnamed until LinkOpen, keeps
// each file's attributes as a text a test sets (SetAttributes, copied by
// CopyAttributes, so that a test sees them reach the new file and a copied
// backup, or not when the copy fails) and the read-only and in-use marks a
// test sets, and the locks of runs' folders per folder (a writer's alone,
// readers' shared, each ended by its handle's Close: a second run on the same
// disk meets kHeldByWriter or kHeldByReader); it finds nothing irregular for a
// writer, gives a name as it is as its final name and a folder's absolute name
// as where it really is. Its handles are real ones on the null device, which
// no call of the writer hands to the system any more (an attribute copy onto
// one, as root, would change the null device itself). It is the one double of
// the disk: the fault tests that need only a failing call run on it in-process
// (til/unpack_faults_test.cc, til/pack_faults_test.cc,
// til/til_read_faults_test.cc for the TIL file's open and reads and the
// searches in unpack and preview, til/replaced_til_test.cc,
// lib/MzFindFile_test.cc and lib/force_folders_test.cc for a search and a
// folder chain on it, til/palette_test.cc for the palette image missing,
// unreadable or of the wrong depth, til/run_lock_test.cc for two runs' locks
// on one folder, til/pack_target_test.cc for a target among the frames or
// another file, and platform/disk_test.cc, which runs whole unpacks, previews
// and packs and the backup writer on it, the palette beside the program on it
// too: every failing step of a replace, the attributes, what it refuses to
// replace, the holds, the leftovers of a dead run), as any user, on every
// system alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk.h"

// A disk in memory. Names are taken as given, with '/' (and on Windows '\')
// between their parts; a repeated or trailing delimiter adds nothing. A
// file or folder is made only in an existing folder ("" is the current
// one, which always exists). Calls may come from several threads at once.
//
// The handles it gives are real ones, each open on the system's null
// device, so that a handle closed by its FileHandle rather than through
// Close (on a way out with an error) is closed on the system all the same.
// Each is closed one way or the other, never by the disk itself: a value
// the system has given out again may be another file's by then.
class MemoryDisk : public Disk {
 public:
  // The calls a failure can be put on, one for each call of Disk.
  enum class Call {
    kCreate,
    kWrite,
    kFlush,
    kClose,
    kOpenToRead,
    kRead,
    kReadAt,
    kStatus,
    kRename,
    kLink,
    kRemove,
    kFlushFolder,
    // The calls of a writer that replaces a file (see Disk::KindOfTarget).
    kKindOfTarget,  // fails as the system does for a name it cannot look at: kNone
    kLinksOf,       // kNone, as for a name that cannot be looked at
    kHold,          // kNoLocks, as on a file system that takes no locks
    kKeepHold,      // kInvalidHandle, as where nothing holds a closed file
    kRemoveUnheld,
    kLinkOpen,
    kCopyAttributes,  // the file keeps its own attributes; nothing is reported
    // The directory search (by the mask), the making of folders and the
    // kind of a name.
    kFindFirst,
    kFindNext,
    kMakeFolder,
    kNamesIrregularFile,
    // The lock of a run's folder: kNotLocked, as on a file system that
    // takes no locks.
    kLockFolder,
  };

  MemoryDisk() = default;
  MemoryDisk(const MemoryDisk&) = delete;
  MemoryDisk& operator=(const MemoryDisk&) = delete;

  // Makes the folder and every folder above it that is missing.
  void AddFolder(const std::string& name);
  // Puts a file with these bytes under the name, in an existing folder,
  // replacing a file of that name.
  void AddFile(const std::string& name, const std::string& bytes);
  // The bytes of the file of that name; nothing when no file has it.
  std::optional<std::string> FileBytes(const std::string& name) const;
  // Every file and folder, by name, in order.
  std::vector<std::string> Names() const;
  // The names of the files and folders right in `folder`, without it, in
  // order; as the real folder's entries a search lists.
  std::vector<std::string> Entries(const std::string& folder) const;
  // Handles given out and not closed through Close (see above).
  size_t OpenHandles() const;

  // The disk holds at most this many bytes of files (a byte shared by hard
  // links counts once): a write beyond it is short, and one that writes
  // nothing fails with kOsDiskFull, as a full disk does.
  void SetCapacity(uint64_t bytes);

  // Makes the `nth` call of this kind (counted from 1, among the calls on a
  // name ending in `name_end`; 0 for every such call) fail with `code`. A
  // '*' in `name_end` stands for any run of characters: ".quorvel-tmp-*"
  // is any of a writer's temporary files, whatever their random digits. A
  // write, flush, close or read (at an offset too), a kept hold and an
  // attribute copy go by the name the handle was opened with, a rename or
  // a link (of an open file too) by the name it gives. A failing call
  // changes nothing, except that a failing close still closes the handle.
  void Fail(Call call, int nth, uint32_t code, const std::string& name_end = std::string());
  // How many calls of this kind were made.
  int Calls(Call call) const;

  // A writer's files, as the real disk keeps them apart (see Disk::Hold):
  // a file created with OsCreation::kTemporary has no name until LinkOpen
  // gives it one, and is held by its writer, as is a file Hold opens; a
  // second handle from KeepHold shares the hold. A hold lasts while a
  // handle that has it is open, and ends with its Close: a holder's
  // handle closed by its FileHandle alone is never seen to end (see above).
  //
  // The attributes of a file (its permissions, owner and the like), as one
  // text a test picks; a new file has none. CopyAttributes gives them, and
  // whether the file is read-only, to another file; a file keeps them
  // through a rename or a link.
  void SetAttributes(const std::string& name, const std::string& attributes);
  std::optional<std::string> Attributes(const std::string& name) const;
  // Makes the file of that name read-only for a writer (KindOfTarget), or
  // in use by another program (InUse).
  void SetReadOnly(const std::string& name);
  void SetInUse(const std::string& name);

  NativeHandle Create(const std::string& name, OsCreation how) override;
  int64_t Write(NativeHandle handle, const OsWritePiece* pieces, size_t count) override;
  bool Flush(NativeHandle handle) override;
  bool Close(NativeHandle handle) override;
  NativeHandle OpenToRead(const std::string& name, uint32_t flags, int64_t* size,
                          bool* regular = nullptr) override;
  int64_t Read(NativeHandle handle, void* buffer, size_t count) override;
  int64_t ReadAt(NativeHandle handle, void* buffer, size_t count, uint64_t offset) override;
  OsNameKind Status(const std::string& name) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Link(const std::string& existing, const std::string& link) override;
  bool Remove(const std::string& name) override;
  bool FlushFolder(const std::string& folder) override;

  // The name as given; KindOfTarget never finds an irregular file; InUse
  // says what SetInUse made so, whatever the code.
  std::string FinalName(const std::string& name) override;
  TargetKind KindOfTarget(const std::string& name) override;
  // A file with more than one name is hard-linked; this disk has no
  // symbolic links.
  OsLinkRefusal LinksOf(const std::string& name) override;
  OsHoldResult Hold(const std::string& name, NativeHandle* held) override;
  NativeHandle KeepHold(NativeHandle handle) override;
  bool NameIsOpenFile(const std::string& name, NativeHandle handle) override;
  bool RemoveUnheld(const std::string& name) override;
  bool HasName(NativeHandle handle) override;
  bool LinkOpen(NativeHandle handle, const std::string& name) override;
  void CopyAttributes(const std::string& from, NativeHandle handle) override;
  bool InUse(const std::string& name, uint32_t code) override;

  // The directory search, the making of folders and the kind of a name
  // (a folder is the disk's only irregular file; a failing call answers
  // false). A search lists the entries of the mask's folder that match its
  // last component as the platform's search does (find.h), "." and ".."
  // first, folders with the attribute 0x10, files 0x80; the entries are
  // those of when it began. Its FindFirst and Next go by the mask for a
  // failure put on them; a failing Next leaves the search open.
  std::unique_ptr<DiskSearch> FindFirst(const std::string& mask, OsFindData& data) override;
  bool MakeFolder(const std::string& name) override;
  bool NamesIrregularFile(const std::string& name) override;
  // Without links, a folder is where its name says (made absolute) and two
  // names are one file when one was linked to the other.
  std::string RealFolderName(const std::string& folder) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  // The locks of runs' folders, kept per folder as the system keeps them:
  // a writer's alone, readers' shared, each lasting until its handle's
  // Close; two runs on one disk meet kHeldByWriter or kHeldByReader. A
  // folder that is not there takes no lock (kNotLocked).
  FolderLock::Outcome LockFolder(const std::string& folder, bool exclusive,
                                 NativeHandle* held) override;
  // Searches begun and not yet destroyed.
  size_t OpenSearches() const;

 private:
  class Search;

  struct File {
    std::string bytes;
    int links = 0;
    std::string attributes;
    bool read_only = false;
    bool in_use = false;
  };
  struct Open {
    std::shared_ptr<File> file;
    std::string name;
    size_t position = 0;
    // The writer's hold the handle has, shared by the handles KeepHold
    // gives; 0 for none.
    int hold = 0;
    // The folder whose lock the handle holds (LockFolder), and whether it
    // holds it alone.
    std::optional<std::string> locked_folder;
    bool exclusive = false;
  };
  struct Failure {
    Call call;
    int nth;
    uint32_t code;
    std::string name_end;
    int seen = 0;
  };

  // A rename (Call::kRename) or a link (Call::kLink): `to` becomes a name
  // of the file `from` names, which keeps that name only in a link.
  bool GiveName(Call call, const std::string& from, const std::string& to);

  // All below with mutex_ held.
  bool Fails(Call call, const std::string& name);
  bool FolderOfExists(const std::string& name) const;
  // The error for a name that should be a file and is not: a folder, or
  // nothing in a folder that is there or is not.
  uint32_t NotAFileError(const std::string& name) const;
  uint64_t UsedBytes() const;
  // False, with `code` as the last OS error.
  static bool Refuse(uint32_t code);
  NativeHandle OpenHandle(std::shared_ptr<File> file, const std::string& name);
  Open* Find(NativeHandle handle);
  // The file of that name; null when none has it.
  File* FileNamed(const std::string& name);
  bool IsHeld(const File* file) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<std::string, bool> folders_;
  std::map<NativeHandle, Open> open_;
  std::vector<Failure> failures_;
  std::map<Call, int> calls_;
  std::optional<uint64_t> capacity_;
  int last_hold_ = 0;
  size_t searches_ = 0;
};

// A handle open on the system's null device, which stands for a file of a
// disk in memory; kInvalidHandle, with the last OS error set, on failure.
NativeHandle OpenNullDevice();
