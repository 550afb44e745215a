// The calls that reach the files a run reads and writes, behind one
// interface: create, gathered write, flush, close, open to read with the
// size, read, read at an offset, status, rename, link, remove, the flush
// of a folder, the directory search, the making of a folder, whether a
// name is an irregular file and the lock of a run's folder. The
// program makes the real disk where it starts and hands it down; tests pass
// in a disk in memory (platform/memory_disk.h) that fails where they
// choose, on every system alike.
//
// RealDisk is the file system, each call forwarding to its Os... function
// (OsReadAt for the read at an offset, which several workers make on one
// handle at once; OsFindFirst for the search; CreateDir for a folder;
// OsLockFolder for the lock, flock on Linux and none on Windows, where each
// file's sharing mode does that work). DiskHandle closes a handle through the
// disk that gave it on every way out, for handles whose close has nothing to
// report (a hold, a file only read). The program makes its RealDisk in main
// and hands it down, in its ProgramRun, through RunProgram; unpack, preview,
// pack, the GIF modes, the thumbnailer and the backup writer take the disk
// they work on, with no default and no global. Through it go: the TIL file a
// run converts (TilFileSource, a TMzFileReader on the disk), the frame files,
// the mark of an unfinished unpack, the frames a pack reads (a large one from
// the handle the disk opened, never by its name again) and the files it
// writes, the old TIL file and the GIF a pack reads (ReplacedTil, GifDecoder),
// every directory search (TMzFindFile: the files a mask names, the ".cadres"
// folder an unpack surveys, the frames a pack lists, the leftovers of a dead
// writer beside a target), the folders a run makes (ForceFolders, whose walk
// makes one folder at a time with MakeFolder), every call of the backup
// writer, the palette image (LoadPaletteImage and LoadPaletteImageFrom open it
// with OpenToRead and the loader reads it as a DiskReadStream,
// platform/disk_read_stream.h, the stream over a handle the disk opened that
// large frame files are read through too) the run's choice of mode (Status of
// each argument: a folder is packed or previewed) the locks a run takes on its
// folder (LockFolderForRun in unpack, preview and pack) and a pack's check of
// its target (IsInsideFolder, IsAnotherFile in til/pack_target.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/file_replace.h"
#include "platform/find.h"
#include "platform/folder_lock.h"
#include "platform/os_error.h"

// What a name stands for to a writer that would put a file in its place
// (see Disk::KindOfTarget): nothing, a regular file that may be replaced or
// one that its own permissions keep from being written, a folder, or
// something else (a device, a named pipe, a socket).
enum class TargetKind { kNone, kFile, kReadOnlyFile, kFolder, kIrregular };

// A directory search open on a disk; the search is closed when this goes.
class DiskSearch {
 public:
  virtual ~DiskSearch() = default;
  // As OsFindNext: the next matching entry; false with the last OS error
  // set at the end (kOsSearchEnded) or on failure.
  virtual bool Next(OsFindData& data) = 0;
};

// The disk a run's files are on. Every call fails as the system call it
// stands for does, with the last OS error set.
class Disk {
 public:
  virtual ~Disk() = default;
  // As OsCreateFile: kInvalidHandle on failure.
  virtual NativeHandle Create(const std::string& name, OsCreation how) = 0;
  // As OsWriteGather: the count written, short when the disk is full, or -1.
  virtual int64_t Write(NativeHandle handle, const OsWritePiece* pieces, size_t count) = 0;
  // As OsFlushFile: false on failure.
  virtual bool Flush(NativeHandle handle) = 0;
  // As OsCloseFile: the handle is closed either way; false when data
  // written before may not have reached the disk.
  virtual bool Close(NativeHandle handle) = 0;
  // As OsOpenForReading with read sharing: the file opened to read, its
  // size and, with `regular` given, whether it is a regular file;
  // kInvalidHandle on failure.
  virtual NativeHandle OpenToRead(const std::string& name, uint32_t flags, int64_t* size,
                                  bool* regular = nullptr) = 0;
  // As OsRead: the count delivered, short only at the end, or -1.
  virtual int64_t Read(NativeHandle handle, void* buffer, size_t count) = 0;
  // As OsReadAt: the count delivered from `offset`, short only at the end,
  // or -1; the handle's position is left as it was, so that several
  // threads may read one handle at once.
  virtual int64_t ReadAt(NativeHandle handle, void* buffer, size_t count, uint64_t offset) = 0;
  // As OsKindOfName: what the name stands for, symbolic links followed.
  virtual OsNameKind Status(const std::string& name) = 0;
  // As OsRenameFile, OsLinkFile and OsDeleteFile: false on failure.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  virtual bool Link(const std::string& existing, const std::string& link) = 0;
  virtual bool Remove(const std::string& name) = 0;
  // As OsFlushFolder: the renames in the folder made durable; false on
  // failure.
  virtual bool FlushFolder(const std::string& folder) = 0;

  // The calls of a writer that replaces a file and keeps its backup
  // (lib/MzBackupWriter.h): what may be replaced, the locks that keep two
  // writers of one file apart, the unnamed new file and the attributes it
  // takes over.
  //
  // As OsFinalName: the name a file is reached by in the end.
  virtual std::string FinalName(const std::string& name) = 0;
  // As OsKindOfName, then OsNamesIrregularFile and OsFileIsReadOnly: what
  // the name stands for to a writer that would replace it. With
  // kReadOnlyFile the last OS error is the one the system gives for
  // writing such a file.
  virtual TargetKind KindOfTarget(const std::string& name) = 0;
  // As OsLinksOfName: whether the name itself is a symbolic link, or a file
  // with other hard links, which an output that writes no file through a
  // link refuses.
  virtual OsLinkRefusal LinksOf(const std::string& name) = 0;
  // As OsHoldFile: the file open in `held` and held by this writer, or why
  // not.
  virtual OsHoldResult Hold(const std::string& name, NativeHandle* held) = 0;
  // As OsKeepHold: a second handle that keeps the hold of `handle` once it
  // is closed; kInvalidHandle where nothing holds a closed file.
  virtual NativeHandle KeepHold(NativeHandle handle) = 0;
  // As OsNameIsOpenFile: whether the name, links followed, is the file open
  // in `handle`.
  virtual bool NameIsOpenFile(const std::string& name, NativeHandle handle) = 0;
  // As OsDeleteUnheldFile: removes a file no running writer holds; false
  // when it is held or could not be removed.
  virtual bool RemoveUnheld(const std::string& name) = 0;
  // As OsFileHasName and OsLinkOpenFile: whether the file open in `handle`
  // has a name yet (see OsCreation::kTemporary), and the name given to one
  // that has none, false on failure (EEXIST when the name is taken).
  virtual bool HasName(NativeHandle handle) = 0;
  virtual bool LinkOpen(NativeHandle handle, const std::string& name) = 0;
  // As OsCopyAttributes: the open file takes the attributes of the file
  // `from` as far as they may be set; it keeps its own where they may not,
  // and nothing is reported.
  virtual void CopyAttributes(const std::string& from, NativeHandle handle) = 0;
  // As OsFileIsInUse: whether another program holds the file open so that
  // it cannot be replaced; `code` is the error of a step that failed on it,
  // 0 before any step.
  virtual bool InUse(const std::string& name, uint32_t code) = 0;

  // The directory search, the making of folders and the kind of a name.
  // As OsFindFirst: the search over the mask with its first matching entry
  // in `data`; null, with the last OS error set, when nothing matched
  // (kOsNoSuchFile, kOsNoSuchFolder) or the search failed.
  virtual std::unique_ptr<DiskSearch> FindFirst(const std::string& mask, OsFindData& data) = 0;
  // As CreateDir (mkdir, CreateDirectoryA): one folder in an existing one;
  // false on failure, kOsFileExists when the name is taken.
  virtual bool MakeFolder(const std::string& name) = 0;
  // As OsNamesIrregularFile: whether the name (links followed) is there and
  // is no regular file; false too when it cannot be looked at.
  virtual bool NamesIrregularFile(const std::string& name) = 0;

  // Where names really are, links followed: a pack's TIL file must not land
  // among its frames nor over another file.
  // As OsRealFolderName: the full name of the folder, links and "." and
  // ".." resolved; the name as it is when the folder cannot be reached.
  virtual std::string RealFolderName(const std::string& folder) = 0;
  // As OsSameFile: whether both names, links followed, are one file.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;

  // As OsLockFolder: a run's lock on an existing folder, taken without
  // waiting; with kLocked the folder is open in `held`, and the lock lasts
  // until that handle is closed through this disk (FolderLock does both).
  virtual FolderLock::Outcome LockFolder(const std::string& folder, bool exclusive,
                                         NativeHandle* held) = 0;
};

// The file system itself.
class RealDisk : public Disk {
 public:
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

  std::string FinalName(const std::string& name) override;
  TargetKind KindOfTarget(const std::string& name) override;
  OsLinkRefusal LinksOf(const std::string& name) override;
  OsHoldResult Hold(const std::string& name, NativeHandle* held) override;
  NativeHandle KeepHold(NativeHandle handle) override;
  bool NameIsOpenFile(const std::string& name, NativeHandle handle) override;
  bool RemoveUnheld(const std::string& name) override;
  bool HasName(NativeHandle handle) override;
  bool LinkOpen(NativeHandle handle, const std::string& name) override;
  void CopyAttributes(const std::string& from, NativeHandle handle) override;
  bool InUse(const std::string& name, uint32_t code) override;

  // The directory search, the making of folders and the kind of a name.
  std::unique_ptr<DiskSearch> FindFirst(const std::string& mask, OsFindData& data) override;
  bool MakeFolder(const std::string& name) override;
  bool NamesIrregularFile(const std::string& name) override;
  std::string RealFolderName(const std::string& folder) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  FolderLock::Outcome LockFolder(const std::string& folder, bool exclusive,
                                 NativeHandle* held) override;
};

// Closes a writer's file through `disk`; false when the close failed (see
// Disk::Close), which a writer reports as a write error.
[[nodiscard]] bool CloseOutput(Disk& disk, FileHandle& file);

// Owns a handle a disk gave out and closes it through that disk on every
// way out, keeping the last OS error: for a handle whose close has nothing
// to report (a hold, a file only read). A writer's file, whose close must
// be checked, is closed through CloseOutput.
class DiskHandle {
 public:
  DiskHandle() = default;
  DiskHandle(Disk& disk, NativeHandle handle) : disk_(&disk), handle_(handle) {}
  ~DiskHandle() { Reset(); }
  DiskHandle(const DiskHandle&) = delete;
  DiskHandle& operator=(const DiskHandle&) = delete;
  DiskHandle(DiskHandle&& other) noexcept : disk_(other.disk_), handle_(other.handle_) {
    other.handle_ = kInvalidHandle;
  }
  DiskHandle& operator=(DiskHandle&& other) noexcept;

  bool Valid() const { return handle_ != kInvalidHandle; }
  NativeHandle Get() const { return handle_; }
  // Closes the handle now, if there is one.
  void Reset();

 private:
  Disk* disk_ = nullptr;
  NativeHandle handle_ = kInvalidHandle;
};
