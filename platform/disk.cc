/*
 * Passes file and folder operations straight to the platform layer and keeps no state between
 * calls, so results and the last OS error reach the caller as they were set. The exceptions add a
 * little work: a search gets an owning object, a target's kind comes from up to three queries, and
 * a hold moves out of its FileHandle. Handles leave here raw, so whoever receives one closes it
 * through the same disk, with CloseOutput where a failed close matters and DiskHandle where it
 * does not.
 */
#include "platform/disk.h"

#include "platform/file_kind.h"
#include "platform/paths.h"

NativeHandle RealDisk::Create(const std::string& name, OsCreation how) {
  return OsCreateFile(name, how);
}

int64_t RealDisk::Write(NativeHandle handle, const OsWritePiece* pieces, size_t count) {
  return OsWriteGather(handle, pieces, count);
}

bool RealDisk::Flush(NativeHandle handle) { return OsFlushFile(handle); }

bool RealDisk::Close(NativeHandle handle) { return OsCloseFile(handle); }

NativeHandle RealDisk::OpenToRead(const std::string& name, uint32_t flags, int64_t* size,
                                  bool* regular) {
  return OsOpenForReading(name, kFileShareRead, flags, size, regular);
}

int64_t RealDisk::Read(NativeHandle handle, void* buffer, size_t count) {
  return OsRead(handle, buffer, count);
}

int64_t RealDisk::ReadAt(NativeHandle handle, void* buffer, size_t count, uint64_t offset) {
  return OsReadAt(handle, buffer, count, offset);
}

OsNameKind RealDisk::Status(const std::string& name) { return OsKindOfName(name); }

bool RealDisk::Rename(const std::string& from, const std::string& to) {
  return OsRenameFile(from, to);
}

bool RealDisk::Link(const std::string& existing, const std::string& link) {
  return OsLinkFile(existing, link);
}

bool RealDisk::Remove(const std::string& name) { return OsDeleteFile(name); }

bool RealDisk::FlushFolder(const std::string& folder) { return OsFlushFolder(folder); }

FolderLock::Outcome RealDisk::LockFolder(const std::string& folder, bool exclusive,
                                         NativeHandle* held) {
  return OsLockFolder(folder, exclusive, held);
}

namespace {
// The platform's own search, closed with it.
class RealDiskSearch : public DiskSearch {
 public:
  RealDiskSearch() = default;
  RealDiskSearch(const RealDiskSearch&) = delete;
  RealDiskSearch& operator=(const RealDiskSearch&) = delete;
  ~RealDiskSearch() override {
    // A search that never started has no system handle to close.
    if (handle_ != kInvalidFindHandle) OsFindClose(handle_);
  }
  // False, with the last OS error set, when nothing matched or the search
  // failed.
  bool Start(const std::string& mask, OsFindData& data) {
    handle_ = OsFindFirst(mask, data);
    return handle_ != kInvalidFindHandle;
  }
  // Needs a Start that succeeded; FindFirst hands out no other search.
  bool Next(OsFindData& data) override { return OsFindNext(handle_, data); }

 private:
  OsFindHandle handle_ = kInvalidFindHandle;
};
}  // namespace

// The search is made before the system's is started, so that a handle is
// never left without an owner.
std::unique_ptr<DiskSearch> RealDisk::FindFirst(const std::string& mask, OsFindData& data) {
  auto search = std::make_unique<RealDiskSearch>();
  // The failed search is destroyed with an invalid handle, so no close call disturbs the error
  // Start left.
  if (!search->Start(mask, data)) return nullptr;
  return search;
}

bool RealDisk::MakeFolder(const std::string& name) { return CreateDir(name); }

bool RealDisk::NamesIrregularFile(const std::string& name) { return OsNamesIrregularFile(name); }

bool CloseOutput(Disk& disk, FileHandle& file) {
  // Released first, so that the FileHandle cannot close it again, even when the close fails. An
  // empty file counts as closed.
  const NativeHandle handle = file.Release();
  return handle == kInvalidHandle || disk.Close(handle);
}

std::string RealDisk::FinalName(const std::string& name) { return OsFinalName(name); }

std::string RealDisk::RealFolderName(const std::string& folder) { return OsRealFolderName(folder); }

bool RealDisk::SameFile(const std::string& a, const std::string& b) { return OsSameFile(a, b); }

TargetKind RealDisk::KindOfTarget(const std::string& name) {
  switch (OsKindOfName(name)) {
    case OsNameKind::kNone:
      return TargetKind::kNone;
    case OsNameKind::kFolder:
      return TargetKind::kFolder;
    case OsNameKind::kFile:
      break;
  }
  // kFile still includes devices and pipes here: a named pipe ends as kIrregular and its
  // permissions are not asked about. The read-only query comes last, so its error is the one left
  // for the caller.
  if (OsNamesIrregularFile(name)) return TargetKind::kIrregular;
  return OsFileIsReadOnly(name) ? TargetKind::kReadOnlyFile : TargetKind::kFile;
}

OsLinkRefusal RealDisk::LinksOf(const std::string& name) { return OsLinksOfName(name); }

OsHoldResult RealDisk::Hold(const std::string& name, NativeHandle* held) {
  FileHandle file;
  // The handle is released whatever the result, so the local does not close it on return and end
  // the hold.
  const OsHoldResult result = OsHoldFile(name, file);
  *held = file.Release();
  return result;
}

NativeHandle RealDisk::KeepHold(NativeHandle handle) { return OsKeepHold(handle); }

bool RealDisk::NameIsOpenFile(const std::string& name, NativeHandle handle) {
  return OsNameIsOpenFile(name, handle);
}

bool RealDisk::RemoveUnheld(const std::string& name) { return OsDeleteUnheldFile(name); }

bool RealDisk::HasName(NativeHandle handle) { return OsFileHasName(handle); }

bool RealDisk::LinkOpen(NativeHandle handle, const std::string& name) {
  return OsLinkOpenFile(handle, name);
}

void RealDisk::CopyAttributes(const std::string& from, NativeHandle handle) {
  OsCopyAttributes(from, handle);
}

bool RealDisk::InUse(const std::string& name, uint32_t code) { return OsFileIsInUse(name, code); }

DiskHandle& DiskHandle::operator=(DiskHandle&& other) noexcept {
  // Moving onto itself would otherwise close the handle and lose it. Reset must run before disk_
  // changes: an object with handle 5 of disk A that takes 7 of disk B closes 5 through A.
  if (this != &other) {
    Reset();
    disk_ = other.disk_;
    handle_ = other.handle_;
    other.handle_ = kInvalidHandle;
  }
  return *this;
}

void DiskHandle::Reset() {
  // Also keeps a default-made object, whose disk_ is null, from reaching the call below.
  if (handle_ == kInvalidHandle) return;
  // Saved because the close may overwrite the error that a caller reads after this object goes.
  const uint32_t code = LastOSError();
  (void)disk_->Close(handle_);
  handle_ = kInvalidHandle;
  SetLastOSError(code);
}
