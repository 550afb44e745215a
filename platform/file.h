// Raw file access by what the program means to do with a file: open it to
// read with its size, or create it to write in one of three ways.
// file_windows.cc calls Win32 directly; file_linux.cc maps the same requests
// onto POSIX calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif
extern const NativeHandle kInvalidHandle;

// Share modes of a reader and flags, with their Win32 values.
constexpr uint32_t kFileShareRead = 1;
constexpr uint32_t kFileShareWrite = 2;
constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileFlagSequentialScan = 0x08000000u;
// A reader opens the name itself, never what a link names: a symbolic link
// (on Windows any reparse point) and a file that has other hard links are
// refused (see OsLinkRefusalOf), as a writer of frame files refuses them.
constexpr uint32_t kFileFlagOpenReparsePoint = 0x00200000u;

// How a file is created to be written. Every writer's file is unshared on
// Windows.
enum class OsCreation {
  // A new file, opened to write; fails when the name is taken (EEXIST,
  // ERROR_FILE_EXISTS).
  kNew,
  // A new file for a writer that names it only once it is complete: on
  // Linux an unnamed file in the folder of the name given (O_TMPFILE), held
  // under its writer's lock, where the file system makes one, else that
  // name created as by kNew; on Windows always the latter. OsLinkOpenFile
  // (file_replace.h) names it.
  kTemporary,
  // A frame file: a new file, or the existing one of that name cut to 0
  // bytes, opened to read and write. A symbolic link of that name (on
  // Windows any reparse point) is never followed, and a file that has other
  // hard links is never written: both are refused (see OsLinkRefusalOf)
  // before anything changes.
  kFrameFile,
};

// Why a name was refused as a link: the last OS error of a frame file's
// create or of a reader with kFileFlagOpenReparsePoint (ELOOP or EMLINK on
// Linux, ERROR_STOPPED_ON_SYMLINK or ERROR_TOO_MANY_LINKS on Windows).
enum class OsLinkRefusal { kNone, kSymbolicLink, kHardLink };
OsLinkRefusal OsLinkRefusalOf(uint32_t code);

// Creates a file to write it. Returns kInvalidHandle with the last OS error
// set on failure.
//
// On Linux, two runs keep apart by the lock that each holds on the folder it
// writes or reads (platform/folder_lock.h), one system call a run instead of
// one a file. Only a regular file is written: any other kind of file (a
// named pipe, a device) is refused with EOPNOTSUPP before a byte reaches it,
// and an existing file is cut to 0 bytes only then. Created files get mode
// 0666 under the umask.
NativeHandle OsCreateFile(const std::string& name, OsCreation how);
// Closes the handle; false with the last OS error set when the system
// reports a failure, which for a file being written means that data written
// before may not have reached the disk (a quota, a network file system).
// Every writer checks it. The last OS error is kept on success.
bool OsCloseFile(NativeHandle handle);
// Closes the handle on a way out that already carries an error, or that has
// nothing to report: the last OS error is kept whatever happens.
void OsCloseFileQuietly(NativeHandle handle);

// The file's size, or -1 with the last OS error set.
int64_t OsFileSize(NativeHandle handle);

// Opens an existing file for reading, sharing it with others as `share`
// says, and, with `size` given, takes its size (failing the open when the
// system cannot tell it), which on Linux the open has already asked for:
// a folder of small files pays one system call less for each. With
// `regular` given, says whether the file is a regular one (on disk), not a
// named pipe, a device or a socket; on Linux from the same call. A folder
// is refused (EISDIR on Linux, as Win32 refuses it) and the open never
// waits on a named pipe. On Linux sharing takes no effect and reading takes
// no lock; a sequential-scan flag becomes an access advice. Returns
// kInvalidHandle with the last OS error set on failure.
NativeHandle OsOpenForReading(const std::string& name, uint32_t share, uint32_t flags,
                              int64_t* size, bool* regular = nullptr);

// One read request: returns the count delivered (0 at the end), or -1 with
// the last OS error set. Short reads are retried until the request is met or
// the end is reached, so a short count means the end of the file.
int64_t OsRead(NativeHandle handle, void* buffer, size_t count);

// Reads at a 64-bit file offset without moving the file pointer, so that
// several threads may read one handle at once. Retries short reads like
// OsRead: a short count means the end of the file.
int64_t OsReadAt(NativeHandle handle, void* buffer, size_t count, uint64_t offset);

// One piece of a gathered write.
struct OsWritePiece {
  const void* data;
  size_t size;
};
// Writes the pieces in order, as one gathered write where the platform has one
// (writev on Linux). Returns the count written, which is short when the disk
// is full, or -1 with the last OS error set.
int64_t OsWriteGather(NativeHandle handle, const OsWritePiece* pieces, size_t count);

// Moves the file pointer (origin 0 begin, 1 current, 2 end); -1 on failure.
int64_t OsSeek(NativeHandle handle, int64_t offset, int origin);

// Sets the file's size at the current position's file; false on failure.
bool OsSetEndOfFile(NativeHandle handle, int64_t size);

// Owns one open file handle and closes it on every way out.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(NativeHandle handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != kInvalidHandle) OsCloseFileQuietly(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : handle_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      if (handle_ != kInvalidHandle) OsCloseFileQuietly(handle_);
      handle_ = other.Release();
    }
    return *this;
  }

  bool Valid() const { return handle_ != kInvalidHandle; }
  NativeHandle Get() const { return handle_; }
  NativeHandle Release() {
    NativeHandle h = handle_;
    handle_ = kInvalidHandle;
    return h;
  }
  // Closes the handle now; false when the system reported a failure (see
  // OsCloseFile), which a writer reports as a write error. The destructor
  // closes quietly, on the ways out that already carry an error.
  [[nodiscard]] bool Close() {
    const NativeHandle h = Release();
    return h == kInvalidHandle || OsCloseFile(h);
  }

 private:
  NativeHandle handle_ = kInvalidHandle;
};
