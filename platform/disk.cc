#include "platform/disk.h"

#include <atomic>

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

OsNameKind RealDisk::Status(const std::string& name) { return OsKindOfName(name); }

bool RealDisk::Rename(const std::string& from, const std::string& to) {
  return OsRenameFile(from, to);
}

bool RealDisk::Link(const std::string& existing, const std::string& link) {
  return OsLinkFile(existing, link);
}

bool RealDisk::Remove(const std::string& name) { return OsDeleteFile(name); }

namespace {
RealDisk g_real_disk;
// Workers write frames at once: the disk is read by every one of them.
std::atomic<Disk*> g_output_disk{&g_real_disk};
}  // namespace

Disk& OutputDisk() { return *g_output_disk.load(); }

void SetOutputDisk(Disk* disk) { g_output_disk.store(disk ? disk : &g_real_disk); }

bool CloseOutput(Disk& disk, FileHandle& file) {
  const NativeHandle handle = file.Release();
  return handle == kInvalidHandle || disk.Close(handle);
}
