/*
 * Acts as a file system kept in memory, with failures that can be planned for chosen calls. Key
 * reduces a name, which is then looked up in files_ or folders_; several names may share one File,
 * and open_ ties each handle to its File, so contents outlive their last name while a handle is
 * open. Methods that touch this state take mutex_ once, and helpers such as Fails, Find and
 * OpenHandle expect it held, since the mutex is not recursive. Planned failures are checked before
 * a call changes the disk, except in Close, which gives up the handle first.
 */
#include "platform/memory_disk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/os_error.h"
#include "platform/paths.h"

namespace {
bool IsDelimiter(char c) { return c == '/' || (kPathDelimiter != '/' && c == '\\'); }

// The name as the disk keeps it: its parts joined by '/', without empty or
// "." parts, a leading '/' kept.
std::string Key(const std::string& name) {
  // Example: "./a//b/" gives "a/b", "/" stays "/", and "." gives the empty key, which stands for
  // the current folder. ".." is kept like any other part.
  std::string key;
  if (!name.empty() && IsDelimiter(name[0])) key.push_back('/');
  size_t begin = 0;
  while (begin < name.size()) {
    size_t end = begin;
    while (end < name.size() && !IsDelimiter(name[end])) ++end;
    const std::string part = name.substr(begin, end - begin);
    if (!part.empty() && part != ".") {
      if (!key.empty() && key.back() != '/') key += '/';
      key += part;
    }
    // Past the last part this is one more than the size, which ends the loop.
    begin = end + 1;
  }
  return key;
}

// The folder a key lies in: "" for the current folder, "/" for the root.
std::string FolderOfKey(const std::string& key) {
  // "a/b" lies in "a", "/a" in "/" and "a" in the current folder. The root comes out as its own
  // folder, so code that lists a folder leaves out the folder's own key.
  const size_t slash = key.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : key.substr(0, slash);
}

bool EndsWith(const std::string& name, const std::string& end) {
  return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}
}  // namespace

void MemoryDisk::AddFolder(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Adding "a/b/c" also adds "a/b" and "a", so that each level passes FolderOfExists. The root and
  // the current folder are not stored, as they exist without an entry.
  for (std::string key = Key(name); !key.empty() && key != "/"; key = FolderOfKey(key))
    folders_[key] = true;
}

void MemoryDisk::AddFile(const std::string& name, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto file = std::make_shared<File>();
  file->bytes = bytes;
  file->links = 1;
  // A replaced name gets a new File and the old one loses a link, so a handle open on the old file
  // still sees the old bytes. The folder is neither checked nor added here.
  std::shared_ptr<File>& slot = files_[Key(name)];
  if (slot) --slot->links;
  slot = std::move(file);
}

std::optional<std::string> MemoryDisk::FileBytes(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = files_.find(Key(name));
  if (it == files_.end()) return std::nullopt;
  return it->second->bytes;
}

std::vector<std::string> MemoryDisk::Names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, file] : files_) names.push_back(name);
  for (const auto& [name, folder] : folders_) names.push_back(name);
  // The files and the folders were listed one after the other; sorting merges them into one order.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> MemoryDisk::Entries(const std::string& folder) const {
  // Takes no lock itself: Names does, and locking mutex_ again in the same thread would be
  // undefined behaviour.
  std::vector<std::string> entries;
  const std::string key = Key(folder);
  for (const std::string& name : Names()) {
    // Cuts the folder and its delimiter off the key: "a/b" in "a" drops two characters, "/b" in
    // the root drops one, and "b" in the current folder drops none.
    if (name != key && FolderOfKey(name) == key)
      entries.push_back(name.substr(key.empty() ? 0 : key.size() + (key == "/" ? 0 : 1)));
  }
  return entries;
}

size_t MemoryDisk::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Holds and folder locks count too, as each has its own entry in open_.
  return open_.size();
}

void MemoryDisk::SetCapacity(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  capacity_ = bytes;
}

void MemoryDisk::Fail(Call call, int nth, uint32_t code, const std::string& name_end) {
  std::lock_guard<std::mutex> lock(mutex_);
  // nth counts the calls that match both the kind of call and the name; 0 makes each of them fail.
  failures_.push_back({call, nth, code, name_end});
}

// Includes the calls that were made to fail.
int MemoryDisk::Calls(Call call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

namespace {
// Whether `name` ends in `end`, where a '*' in `end` stands for any run of
// characters (see MemoryDisk::Fail).
bool NameMatches(const std::string& name, const std::string& end) {
  // Example: "out*.tmp" matches "dir/out12.tmp", where "out" ends at 7 and ".tmp" starts at 9.
  // Only the first '*' is a wildcard; a later one is compared as itself.
  const size_t star = end.find('*');
  if (star == std::string::npos) return EndsWith(name, end);
  const std::string before = end.substr(0, star), after = end.substr(star + 1);
  if (!EndsWith(name, after)) return false;
  // The first occurrence leaves the most room before the tail, so no later one needs trying. The
  // comparison below keeps the two pieces from overlapping.
  const size_t at = name.find(before);
  return at != std::string::npos && at + before.size() <= name.size() - after.size();
}
}  // namespace

// Counts the call and decides whether a planned failure hits it, setting that failure's code if
// so. A call on an unknown handle passes an empty name.
bool MemoryDisk::Fails(Call call, const std::string& name) {
  ++calls_[call];
  bool fails = false;
  for (Failure& f : failures_) {
    if (f.call != call || !NameMatches(name, f.name_end)) continue;
    // Each matching rule counts the call even when an earlier rule has already made it fail, so no
    // rule's count falls behind. With nth 2, the first match passes, the second fails and the
    // third passes.
    ++f.seen;
    if (!fails && (f.nth == 0 || f.seen == f.nth)) {
      SetLastOSError(f.code);
      fails = true;
    }
  }
  return fails;
}

bool MemoryDisk::FolderOfExists(const std::string& key) const {
  // A parent that is a file has no entry in folders_, so it counts as missing.
  const std::string folder = FolderOfKey(key);
  return folder.empty() || folder == "/" || folders_.count(folder) > 0;
}

uint64_t MemoryDisk::UsedBytes() const {
  uint64_t used = 0;
  // Links make several names share one File, so files are told apart by address: 10 bytes with two
  // names and an open handle use 10 bytes, not 30.
  std::vector<const File*> counted;
  for (const auto& [name, file] : files_) {
    if (std::find(counted.begin(), counted.end(), file.get()) != counted.end()) continue;
    counted.push_back(file.get());
    used += file->bytes.size();
  }
  // Files whose last name is gone stay on the disk while they are open.
  for (const auto& [handle, open] : open_) {
    if (std::find(counted.begin(), counted.end(), open.file.get()) != counted.end()) continue;
    counted.push_back(open.file.get());
    used += open.file->bytes.size();
  }
  return used;
}

// The result is false in every case, so a bool method can return it directly; others use the comma
// operator to return their own failure value.
bool MemoryDisk::Refuse(uint32_t code) {
  SetLastOSError(code);
  return false;
}

NativeHandle MemoryDisk::OpenHandle(std::shared_ptr<File> file, const std::string& name) {
  // The system's null device supplies a real handle value, distinct from the others open in the
  // process, which can be closed like any handle. The contents come from the File, not from the
  // device.
  const NativeHandle handle = OpenNullDevice();
  if (handle == kInvalidHandle) return kInvalidHandle;
  // A handle of the same value left behind by a FileHandle's own close is
  // stale: this one takes its place.
  Open& open = open_[handle];
  // Resets the position, hold and folder lock that a stale entry may carry; otherwise the new
  // handle would inherit them.
  open = Open();
  open.file = std::move(file);
  open.name = name;
  return handle;
}

MemoryDisk::Open* MemoryDisk::Find(NativeHandle handle) {
  const auto it = open_.find(handle);
  return it == open_.end() ? nullptr : &it->second;
}

MemoryDisk::File* MemoryDisk::FileNamed(const std::string& name) {
  // Reducing a key again changes nothing, so callers may pass a name or a key.
  const auto it = files_.find(Key(name));
  return it == files_.end() ? nullptr : it->second.get();
}

// A hold belongs to the File, not to the name it was taken through, so it is seen under each of
// the file's names.
bool MemoryDisk::IsHeld(const File* file) const {
  return std::any_of(open_.begin(), open_.end(), [file](const auto& entry) {
    return entry.second.file.get() == file && entry.second.hold != 0;
  });
}

void MemoryDisk::SetAttributes(const std::string& name, const std::string& attributes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Attributes are kept in the File and so are shared by all its names; a name of no file is
  // passed over silently.
  if (File* file = FileNamed(name)) file->attributes = attributes;
}

std::optional<std::string> MemoryDisk::Attributes(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = files_.find(Key(name));
  if (it == files_.end()) return std::nullopt;
  return it->second->attributes;
}

void MemoryDisk::SetReadOnly(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (File* file = FileNamed(name)) file->read_only = true;
}

void MemoryDisk::SetInUse(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (File* file = FileNamed(name)) file->in_use = true;
}

// Makes a file according to `how`: a frame file may empty and reuse an existing file, a temporary
// one gets no name, and any other kind needs a free name.
NativeHandle MemoryDisk::Create(const std::string& name, OsCreation how) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kCreate, name)) return kInvalidHandle;
  const std::string key = Key(name);
  if (!FolderOfExists(key)) return Refuse(kOsNoSuchFolder), kInvalidHandle;
  if (folders_.count(key)) {
    return Refuse(how == OsCreation::kFrameFile ? kOsIsFolder : kOsFileExists), kInvalidHandle;
  }
  // Comes before the lookup in files_, so an existing file of this name does not matter. The name
  // is kept only for matching planned failures, until LinkOpen gives the file a real one.
  if (how == OsCreation::kTemporary) {
    // Unnamed, and held by its writer.
    auto file = std::make_shared<File>();
    const NativeHandle handle = OpenHandle(file, name);
    // A fresh nonzero number marks the handle as a hold. It stays after LinkOpen, so RemoveUnheld
    // refuses the new name until the handle, and any made from it by KeepHold, is closed.
    if (handle != kInvalidHandle) open_[handle].hold = ++last_hold_;
    return handle;
  }
  const auto it = files_.find(key);
  if (it != files_.end()) {
    if (how != OsCreation::kFrameFile) return Refuse(kOsFileExists), kInvalidHandle;
    // A frame file is never written into a file that has other names.
    if (it->second->links > 1) return Refuse(kOsTooManyLinks), kInvalidHandle;
    // Empties the File in place, so handles already open on it see the bytes vanish and may then
    // stand past its end.
    it->second->bytes.clear();
    return OpenHandle(it->second, name);
  }
  auto file = std::make_shared<File>();
  file->links = 1;
  files_[key] = file;
  return OpenHandle(std::move(file), name);
}

int64_t MemoryDisk::Write(NativeHandle handle, const OsWritePiece* pieces, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  Open* open = Find(handle);
  if (Fails(Call::kWrite, open ? open->name : std::string())) return -1;
  if (!open) return Refuse(kOsBadHandle), -1;
  // Without a capacity the room is as good as endless. With capacity 10 and 7 bytes used it is 3:
  // pieces of 2 and 4 bytes write 2 and then 1, and the call returns 3, a short write.
  uint64_t room = UINT64_MAX;
  if (capacity_) {
    const uint64_t used = UsedBytes();
    room = used < *capacity_ ? *capacity_ - used : 0;
  }
  std::string& bytes = open->file->bytes;
  int64_t written = 0;
  for (size_t i = 0; i < count && room > 0; ++i) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(pieces[i].size, room));
    // The position can lie beyond the end after another handle's Create emptied the file; resizing
    // fills the gap with zero bytes.
    if (bytes.size() < open->position + n) bytes.resize(open->position + n);
    // An empty piece may come without data, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (n) std::memcpy(&bytes[open->position], pieces[i].data, n);
    open->position += n;
    written += static_cast<int64_t>(n);
    room -= n;
  }
  size_t wanted = 0;
  for (size_t i = 0; i < count; ++i) wanted += pieces[i].size;
  // A full disk is an error only when nothing at all could be written; a request for zero bytes
  // succeeds with 0.
  if (written == 0 && wanted > 0) return Refuse(kOsDiskFull), -1;
  return written;
}

// Writes reach the File at once, so there is nothing to flush: only the planned failure and the
// handle are checked.
bool MemoryDisk::Flush(NativeHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Open* open = Find(handle);
  if (Fails(Call::kFlush, open ? open->name : std::string())) return false;
  return open ? true : Refuse(kOsBadHandle);
}

bool MemoryDisk::Close(NativeHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Open* open = Find(handle);
  // Copied because erasing the entry destroys it, while Fails needs the name afterwards.
  const std::string name = open ? open->name : std::string();
  if (open) open_.erase(handle);
  OsCloseFileQuietly(handle);
  // By now the handle is gone, and with it its hold or folder lock, so a planned failure reports
  // an error but leaves nothing open.
  if (Fails(Call::kClose, name)) return false;
  return open ? true : Refuse(kOsBadHandle);
}

NativeHandle MemoryDisk::OpenToRead(const std::string& name, uint32_t flags, int64_t* size,
                                    bool* regular) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kOpenToRead, name)) return kInvalidHandle;
  const std::string key = Key(name);
  if (folders_.count(key)) return Refuse(kOsIsFolder), kInvalidHandle;
  const auto it = files_.find(key);
  if (it == files_.end())
    return Refuse(FolderOfExists(key) ? kOsNoSuchFile : kOsNoSuchFolder), kInvalidHandle;
  // A reader of the name itself refuses a file that has other names.
  if ((flags & kFileFlagOpenReparsePoint) && it->second->links > 1)
    return Refuse(kOsTooManyLinks), kInvalidHandle;
  const NativeHandle handle = OpenHandle(it->second, name);
  if (handle == kInvalidHandle) return kInvalidHandle;
  // Both outputs are optional and are left untouched when the open fails.
  if (size) *size = static_cast<int64_t>(it->second->bytes.size());
  if (regular) *regular = true;
  return handle;
}

int64_t MemoryDisk::Read(NativeHandle handle, void* buffer, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  Open* open = Find(handle);
  if (Fails(Call::kRead, open ? open->name : std::string())) return -1;
  if (!open) return Refuse(kOsBadHandle), -1;
  const std::string& bytes = open->file->bytes;
  // Zero at or past the end, which is how the end of the file is reported; it is not an error.
  const size_t n =
      open->position < bytes.size() ? std::min(count, bytes.size() - open->position) : 0;
  if (n) std::memcpy(buffer, bytes.data() + open->position, n);
  open->position += n;
  return static_cast<int64_t>(n);
}

int64_t MemoryDisk::ReadAt(NativeHandle handle, void* buffer, size_t count, uint64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  Open* open = Find(handle);
  if (Fails(Call::kReadAt, open ? open->name : std::string())) return -1;
  if (!open) return Refuse(kOsBadHandle), -1;
  const std::string& bytes = open->file->bytes;
  // An offset below the size fits size_t, so the casts lose nothing. At or past the end the read
  // returns 0.
  const size_t n = offset < bytes.size()
                       ? std::min<size_t>(count, bytes.size() - static_cast<size_t>(offset))
                       : 0;
  // The position is the handle's own, which a read at an offset leaves.
  if (n) std::memcpy(buffer, bytes.data() + static_cast<size_t>(offset), n);
  return static_cast<int64_t>(n);
}

OsNameKind MemoryDisk::Status(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The system's answer for a name it cannot look at: none.
  if (Fails(Call::kStatus, name)) return OsNameKind::kNone;
  const std::string key = Key(name);
  if (key.empty() || key == "/" || folders_.count(key)) return OsNameKind::kFolder;
  return files_.count(key) ? OsNameKind::kFile : OsNameKind::kNone;
}

// Expects a name already reduced by Key, since it is looked up as it stands. A folder gives access
// denied; otherwise the code tells a missing file from a missing folder.
uint32_t MemoryDisk::NotAFileError(const std::string& name) const {
  if (folders_.count(name)) return kOsAccessDenied;
  return FolderOfExists(name) ? kOsNoSuchFile : kOsNoSuchFolder;
}

bool MemoryDisk::GiveName(Call call, const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Planned failures are matched against the new name, not the old one.
  if (Fails(call, to)) return false;
  const std::string a = Key(from), b = Key(to);
  const auto it = files_.find(a);
  // Only files move or get a second name here; a folder is refused as the
  // name of none.
  if (it == files_.end()) return Refuse(NotAFileError(a));
  if (!FolderOfExists(b)) return Refuse(kOsNoSuchFolder);
  if (call == Call::kLink) {
    // A link never replaces anything, so linking a file to its own name is refused too.
    if (files_.count(b) || folders_.count(b)) return Refuse(kOsFileExists);
    ++it->second->links;
    files_[b] = it->second;
    return true;
  }
  if (folders_.count(b)) return Refuse(kOsIsFolder);
  // Renaming a file to itself succeeds, but only once the file has been found.
  if (a == b) return true;
  // Keeps the File alive while its old entry is erased, which may hold the last reference. Its
  // link count stays the same: one name goes and one comes.
  std::shared_ptr<File> file = it->second;
  files_.erase(it);
  std::shared_ptr<File>& slot = files_[b];
  // A file that had the new name loses it, but lives on for any handle open on it.
  if (slot) --slot->links;
  slot = std::move(file);
  return true;
}

bool MemoryDisk::Rename(const std::string& from, const std::string& to) {
  return GiveName(Call::kRename, from, to);
}

bool MemoryDisk::Link(const std::string& existing, const std::string& link) {
  return GiveName(Call::kLink, existing, link);
}

// Takes the name away even from a held file; RemoveUnheld is the call that respects holds. Open
// handles keep the contents, and HasName turns false for them when no link is left.
bool MemoryDisk::Remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kRemove, name)) return false;
  const std::string key = Key(name);
  const auto it = files_.find(key);
  if (it == files_.end())
    return Refuse(folders_.count(key)   ? kOsIsFolder
                  : FolderOfExists(key) ? kOsNoSuchFile
                                        : kOsNoSuchFolder);
  --it->second->links;
  files_.erase(it);
  return true;
}

bool MemoryDisk::FlushFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kFlushFolder, folder)) return false;
  const std::string key = Key(folder);
  if (key.empty() || key == "/" || folders_.count(key)) return true;
  return Refuse(files_.count(Key(folder)) ? kOsAccessDenied : kOsNoSuchFile);
}

// There are no symbolic links on this disk, so a name already is the final one.
std::string MemoryDisk::FinalName(const std::string& name) { return name; }

std::string MemoryDisk::RealFolderName(const std::string& folder) { return ExpandFileName(folder); }

bool MemoryDisk::SameFile(const std::string& a, const std::string& b) {
  std::lock_guard<std::mutex> lock(mutex_);
  const File* file = FileNamed(a);
  // Two missing names are not the same file, hence the test for null before the comparison.
  return file && file == FileNamed(b);
}

TargetKind MemoryDisk::KindOfTarget(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kKindOfTarget, name)) return TargetKind::kNone;
  const std::string key = Key(name);
  if (key.empty() || key == "/" || folders_.count(key)) return TargetKind::kFolder;
  const File* file = FileNamed(key);
  if (!file) return TargetKind::kNone;
  if (!file->read_only) return TargetKind::kFile;
  // The code is set although the call answers normally, so the reason is at hand for a caller that
  // reports it. A missing name sets none.
  SetLastOSError(kOsAccessDenied);
  return TargetKind::kReadOnlyFile;
}

OsLinkRefusal MemoryDisk::LinksOf(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kLinksOf, name)) return OsLinkRefusal::kNone;
  const File* file = FileNamed(Key(name));
  // Hard links are the only kind here, so a count above one is the whole test.
  return file && file->links > 1 ? OsLinkRefusal::kHardLink : OsLinkRefusal::kNone;
}

OsHoldResult MemoryDisk::Hold(const std::string& name, NativeHandle* held) {
  std::lock_guard<std::mutex> lock(mutex_);
  *held = kInvalidHandle;
  if (Fails(Call::kHold, name)) return OsHoldResult::kNoLocks;
  const auto it = files_.find(Key(name));
  if (it == files_.end()) return Refuse(NotAFileError(Key(name))), OsHoldResult::kNoLocks;
  // Any hold refuses, including one taken through this same object or under another name of the
  // file. No error code is set for it.
  if (IsHeld(it->second.get())) return OsHoldResult::kHeldByAnother;
  const NativeHandle handle = OpenHandle(it->second, name);
  if (handle == kInvalidHandle) return OsHoldResult::kNoLocks;
  open_[handle].hold = ++last_hold_;
  *held = handle;
  return OsHoldResult::kHeld;
}

NativeHandle MemoryDisk::KeepHold(NativeHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Open* open = Find(handle);
  if (Fails(Call::kKeepHold, open ? open->name : std::string())) return kInvalidHandle;
  if (!open) return Refuse(kOsBadHandle), kInvalidHandle;
  const Open kept = *open;  // OpenHandle may move the entry
  const NativeHandle second = OpenHandle(kept.file, kept.name);
  // Sharing the number makes the second handle part of the same hold, which lasts until both are
  // closed. Its position starts afresh.
  if (second != kInvalidHandle) open_[second].hold = kept.hold;
  return second;
}

bool MemoryDisk::NameIsOpenFile(const std::string& name, NativeHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Open* open = Find(handle);
  // Turns false once the name is removed or given to another file, even if the contents are equal.
  return open && FileNamed(name) == open->file.get();
}

bool MemoryDisk::RemoveUnheld(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kRemoveUnheld, name)) return false;
  const std::string key = Key(name);
  const auto it = files_.find(key);
  if (it == files_.end()) return Refuse(NotAFileError(key));
  // Checked under the same lock as the removal, so no hold can be taken in between.
  if (IsHeld(it->second.get())) return Refuse(kOsAccessDenied);
  --it->second->links;
  files_.erase(it);
  return true;
}

bool MemoryDisk::HasName(NativeHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Open* open = Find(handle);
  // An unknown handle counts as having a name; only an open file known to have lost its last one
  // gives false.
  return !open || open->file->links > 0;
}

bool MemoryDisk::LinkOpen(NativeHandle handle, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Open* open = Find(handle);
  if (Fails(Call::kLinkOpen, name)) return false;
  if (!open) return Refuse(kOsBadHandle);
  const std::string key = Key(name);
  if (!FolderOfExists(key)) return Refuse(kOsNoSuchFolder);
  if (files_.count(key) || folders_.count(key)) return Refuse(kOsFileExists);
  ++open->file->links;
  // The name shares the File with the handle, so later writes through the handle show up under it.
  files_[key] = open->file;
  return true;
}

void MemoryDisk::CopyAttributes(const std::string& from, NativeHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Put back at the end, so neither a planned failure nor a missing source shows in the last
  // error; the attributes are just not copied.
  const uint32_t code = LastOSError();
  Open* open = Find(handle);
  const File* source = FileNamed(from);
  if (!Fails(Call::kCopyAttributes, open ? open->name : std::string()) && open && source) {
    open->file->attributes = source->attributes;
    open->file->read_only = source->read_only;
  }
  SetLastOSError(code);
}

bool MemoryDisk::InUse(const std::string& name, uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  const File* file = FileNamed(name);
  return file && file->in_use;
}

// A search of a disk in memory: the entries that matched when it began.
class MemoryDisk::Search : public DiskSearch {
 public:
  Search(MemoryDisk& disk, std::string mask, std::vector<OsFindData> entries)
      : disk_(disk), mask_(std::move(mask)), entries_(std::move(entries)) {}
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  // Takes the disk's mutex, so a search must not be destroyed while that is held, and the disk
  // must outlive its searches.
  ~Search() override {
    std::lock_guard<std::mutex> lock(disk_.mutex_);
    --disk_.searches_;
  }

  bool Next(OsFindData& data) override {
    std::lock_guard<std::mutex> lock(disk_.mutex_);
    if (disk_.Fails(Call::kFindNext, mask_)) return false;
    // The list is never empty, as FindFirst refuses an empty result, so next_ meets the size
    // exactly. It then stays there, and further calls give the same code.
    if (next_ == entries_.size()) return Refuse(kOsSearchEnded);
    data = entries_[next_++];
    return true;
  }

 private:
  MemoryDisk& disk_;
  const std::string mask_;
  const std::vector<OsFindData> entries_;
  size_t next_ = 1;  // the first went out with FindFirst
};

std::unique_ptr<DiskSearch> MemoryDisk::FindFirst(const std::string& mask, OsFindData& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kFindFirst, mask)) return nullptr;
  // Ends just after the last delimiter: for "a/b*" it is 2, giving folder "a" and last part "b*".
  // Without a delimiter it is 0 and the current folder is searched.
  size_t slash = mask.size();
  while (slash > 0 && !IsDelimiter(mask[slash - 1])) --slash;
  // Wildcards belong in the last component only.
  if (HasSearchWildcard(mask, slash)) return Refuse(kOsBadMask), nullptr;
  const std::string folder = Key(mask.substr(0, slash));
  const std::string last = mask.substr(slash);
  if (!folder.empty() && folder != "/" && !folders_.count(folder))
    return Refuse(kOsNoSuchFolder), nullptr;

  // The dot entries come first, then folders, then files, so a search for "*" hands out "." before
  // anything else.
  std::vector<OsFindData> entries = {{kFileAttributeDirectory, ".", ""},
                                     {kFileAttributeDirectory, "..", ""}};
  for (const auto& [key, folder_flag] : folders_) {
    // Only direct children are listed, not deeper levels. A key without '/' is taken whole,
    // because npos + 1 wraps to 0.
    if (key != folder && FolderOfKey(key) == folder)
      entries.push_back({kFileAttributeDirectory, key.substr(key.rfind('/') + 1), ""});
  }
  for (const auto& [key, file] : files_) {
    if (FolderOfKey(key) == folder)
      entries.push_back({kFileAttributeNormal, key.substr(key.rfind('/') + 1), ""});
  }
  std::vector<OsFindData> matching;
  const std::u32string pattern = FoldedForSearch(last);
  for (const OsFindData& entry : entries) {
    if (SearchMatches(pattern, FoldedForSearch(entry.name))) matching.push_back(entry);
  }
  // A name without wildcards is one file: the entry of exactly that name,
  // otherwise the first that matches it without regard to case.
  if (!HasSearchWildcard(last, last.size()) && !matching.empty()) {
    // With "Readme" and "README" both present, asking for "README" gives that one, whichever was
    // listed first.
    const auto exact = std::find_if(matching.begin(), matching.end(),
                                    [&](const OsFindData& e) { return e.name == last; });
    // The braces copy the chosen entry before the assignment replaces the vector it comes from.
    matching = {exact != matching.end() ? *exact : matching.front()};
  }
  if (matching.empty()) return Refuse(kOsNoSuchFile), nullptr;
  data = matching.front();
  auto search = std::make_unique<Search>(*this, mask, std::move(matching));
  // Paired with the decrement in the destructor of Search; OpenSearches reports the balance.
  ++searches_;
  return search;
}

bool MemoryDisk::MakeFolder(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kMakeFolder, name)) return false;
  const std::string key = Key(name);
  if (key.empty() || key == "/" || folders_.count(key) || files_.count(key))
    return Refuse(kOsFileExists);
  // Unlike AddFolder, this makes one level only: the parent must already exist.
  if (!FolderOfExists(key)) return Refuse(kOsNoSuchFolder);
  folders_[key] = true;
  return true;
}

bool MemoryDisk::NamesIrregularFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kNamesIrregularFile, name)) return false;
  const std::string key = Key(name);
  // Folders are the only irregular names here; a missing name gives false.
  return key.empty() || key == "/" || folders_.count(key) > 0;
}

size_t MemoryDisk::OpenSearches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return searches_;
}

FolderLock::Outcome MemoryDisk::LockFolder(const std::string& folder, bool exclusive,
                                           NativeHandle* held) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Fails(Call::kLockFolder, folder)) return FolderLock::Outcome::kNotLocked;
  const std::string key = Key(folder);
  // A folder that cannot be opened takes no lock.
  if (!key.empty() && key != "/" && !folders_.count(key)) return FolderLock::Outcome::kNotLocked;
  // A folder has either one exclusive lock or any number of shared ones, so an exclusive entry
  // settles the answer at once, while shared ones refuse only a writer.
  bool readers = false;
  for (const auto& [handle, open] : open_) {
    if (open.locked_folder != key) continue;
    if (open.exclusive) return FolderLock::Outcome::kHeldByWriter;
    readers = true;
  }
  if (readers && exclusive) return FolderLock::Outcome::kHeldByReader;
  // The lock is an entry in open_ with an empty File that has no name and uses no capacity;
  // closing the handle removes the entry and so frees the folder.
  const NativeHandle handle = OpenHandle(std::make_shared<File>(), folder);
  if (handle == kInvalidHandle) return FolderLock::Outcome::kNotLocked;
  open_[handle].locked_folder = key;
  open_[handle].exclusive = exclusive;
  *held = handle;
  return FolderLock::Outcome::kLocked;
}
