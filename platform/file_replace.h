// Putting a finished file in the place of another: flushing it to the disk,
// renaming, deleting, and asking what a name stands for. file_replace_linux.cc
// maps these onto POSIX calls; file_replace_windows.cc calls Win32.
#pragma once

#include <string>

#include "platform/file.h"

// Writes the file's data through to the disk; false with the last OS error
// set on failure (a write-back error of an earlier write included).
bool OsFlushFile(NativeHandle handle);

// Gives a file a new name in the same file system, replacing a file that
// already has it; false with the last OS error set on failure.
bool OsRenameFile(const std::string& from, const std::string& to);

// Removes a file (not a folder); false with the last OS error set on failure.
bool OsDeleteFile(const std::string& name);

// What a name stands for, symbolic links followed.
enum class OsNameKind { kNone, kFile, kFolder };
OsNameKind OsKindOfName(const std::string& name);

// The name a file is reached by in the end: a symbolic link is followed
// (relative links from their own folder) to the name it stands for; any
// other name is returned as it is. On Linux the name a link stands for need
// not exist. On Windows the system names the file a link (or a chain of
// them) leads to, as a full name; a name the system cannot open (a dangling
// link, no such file) or whose file has no ordinary name in the ANSI code
// page is returned as it is.
std::string OsFinalName(const std::string& name);

// The full name of the folder `folder` with every symbolic link on the way
// followed and every "." and ".." taken away: where it really is. The name
// as it is when the folder cannot be reached.
std::string OsRealFolderName(const std::string& folder);

#ifdef _WIN32
// A name that GetFinalPathNameByHandleW gives, `\\?\C:\a` or
// `\\?\UNC\server\share\a`, in its ordinary form (`C:\a`,
// `\\server\share\a`) that the ANSI calls take; empty for a name without
// one (a volume without a drive letter). A name without the `\\?\` prefix
// is returned as it is.
std::wstring OsOrdinaryName(const std::wstring& final_name);
#endif

// Whether the name itself is a symbolic link (on Windows any reparse point),
// or a regular file that has other hard links; kNone for anything else, and
// where the name cannot be looked at.
OsLinkRefusal OsLinksOfName(const std::string& name);

// True when the file's own permissions forbid writing it (no write bit on
// Linux, the read-only attribute on Windows), whoever runs the program; the
// last OS error is then the one the system gives for writing such a file.
bool OsFileIsReadOnly(const std::string& name);

// Whether an open file has a name yet (see OsCreation::kTemporary).
bool OsFileHasName(NativeHandle handle);

// Gives an unnamed open file (OsCreation::kTemporary) the name, which must not be
// taken; false with the last OS error set (EEXIST when it is).
bool OsLinkOpenFile(NativeHandle handle, const std::string& name);

// Makes `link` a second name of the file `existing` (a hard link); false
// with the last OS error set, also where the file system has no hard links.
bool OsLinkFile(const std::string& existing, const std::string& link);

// Gives the open file the permission bits, owner and group (Linux) or the
// hidden, system, archive and not-indexed attributes (Windows) of the file
// `from`, as far as the user may set them; the file keeps its own where it
// may not.
void OsCopyAttributes(const std::string& from, NativeHandle handle);

// Makes the renames in a folder durable: fsync of the folder on Linux. On
// Windows, where every move is written through, there is nothing to do.
// False with the last OS error set on failure.
bool OsFlushFolder(const std::string& folder);

// What a try to hold a file for a writer came to.
enum class OsHoldResult {
  kHeld,           // the file is open in the handle and held by this run
  kHeldByAnother,  // a running writer holds it
  kNoLocks,        // it cannot be told: no such file, or no locks here
};

// Opens the existing regular file `name`, not through a symbolic link in
// its own place, and takes a writer's lock on it without waiting (flock on
// Linux): while the handle is open, another run's try meets kHeldByAnother.
// A file system that takes no locks, a file that cannot be opened and
// Windows, where a writer holds its files by sharing, give kNoLocks.
OsHoldResult OsHoldFile(const std::string& name, FileHandle& held);

// A second handle that keeps the writer's lock on an open file once the
// first is closed (Linux: a duplicate descriptor, which shares the lock);
// kInvalidHandle where nothing holds a closed file (Windows).
NativeHandle OsKeepHold(NativeHandle handle);

// True when the name, links followed, is the file open in `handle` (the same
// device and inode; on Windows the same volume and file index).
bool OsNameIsOpenFile(const std::string& name, NativeHandle handle);

// True when both names, links followed, are one file.
bool OsSameFile(const std::string& a, const std::string& b);

// Removes a file that no running writer holds: on Linux one whose writer's
// lock (flock) can be taken, on Windows one that can be deleted at all, as
// a writer opens it without delete sharing. False when the file is held or
// could not be removed.
bool OsDeleteUnheldFile(const std::string& name);

// True when another program holds the file `name` open in a way that keeps
// it from being replaced (Windows: opened without delete sharing, or
// locked); `code` is the error of a step that failed on it, 0 to ask before
// any step. Linux never refuses to replace an open file: always false.
bool OsFileIsInUse(const std::string& name, uint32_t code);
