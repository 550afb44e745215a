#include "platform/disk.h"

#include <atomic>

#include "platform/file_replace.h"

NativeHandle RealDisk::Create(const std::string& name, uint32_t access, uint32_t share,
                              uint32_t disposition) {
  return OsCreateFile(name, access, share, disposition, kFileAttributeNormal);
}

int64_t RealDisk::Write(NativeHandle handle, const OsWritePiece* pieces, size_t count) {
  return OsWriteGather(handle, pieces, count);
}

bool RealDisk::Flush(NativeHandle handle) { return OsFlushFile(handle); }

bool RealDisk::Close(NativeHandle handle) { return OsCloseFile(handle); }

bool Disk::Link(const std::string& existing, const std::string& link) {
  return OsLinkFile(existing, link);
}

bool Disk::Rename(const std::string& from, const std::string& to) {
  return OsRenameFile(from, to);
}

namespace {
RealDisk g_real_disk;
// Workers write frames at once: the disk is read by every one of them.
std::atomic<Disk*> g_output_disk{&g_real_disk};
}  // namespace

Disk& OutputDisk() { return *g_output_disk.load(); }

void SetOutputDisk(Disk* disk) { g_output_disk.store(disk ? disk : &g_real_disk); }

bool CloseOutput(FileHandle& file) {
  const NativeHandle handle = file.Release();
  return handle == kInvalidHandle || OutputDisk().Close(handle);
}
