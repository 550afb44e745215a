#include <windows.h>

#include <climits>

#include "platform/file_replace.h"
#include "platform/system_name_windows.h"

bool OsFlushFile(NativeHandle handle) { return ::FlushFileBuffers(handle) != 0; }

bool OsRenameFile(const std::string& from, const std::string& to) {
  return ::MoveFileExW(SystemName(from).c_str(), SystemName(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool OsDeleteFile(const std::string& name) { return ::DeleteFileW(SystemName(name).c_str()) != 0; }

OsNameKind OsKindOfName(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesW(SystemName(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return OsNameKind::kNone;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? OsNameKind::kFolder : OsNameKind::kFile;
}

namespace {
// A name in the program's ANSI code page (UTF-8 under its manifest) as
// UTF-16; empty when it is not valid in that code page.
std::wstring AnsiToWide(const std::string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

// The UTF-16 name in the ANSI code page; empty when a character of it has
// none there, as the ANSI calls could not reach such a file.
std::string WideToAnsi(const std::wstring& wide) {
  if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(wide.size());
  // UTF-8 takes no default character: a lone surrogate is an error instead.
  const bool utf8 = ::GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* const defaulted_out = utf8 ? nullptr : &defaulted;
  const int length =
      ::WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr, defaulted_out);
  if (length <= 0 || defaulted) return {};
  std::string text(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, wide.data(), size, text.data(), length, nullptr,
                        defaulted_out);
  return defaulted ? std::string() : text;
}

// The name with each short (8.3) name along it in its long form; the name
// as it is where that cannot be told (a part of it missing).
std::wstring LongName(const std::wstring& name) {
  std::wstring long_name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetLongPathNameW(SystemWideName(name).c_str(), long_name.data(),
                                            static_cast<DWORD>(long_name.size()));
    if (length == 0) return name;
    if (length < long_name.size()) {
      long_name.resize(length);
      return long_name;
    }
    long_name.resize(length);  // the size it needs, its terminating null included
  }
}

// The name the system gives the file or folder `name` stands for once every
// link on the way is followed, in the ordinary form (OsOrdinaryName); empty
// when it cannot be opened (no such file, a dangling link) or the name has
// no ordinary form.
std::wstring ResolvedName(const std::wstring& name) {
  // No access asked, so that a file that others hold open may be asked too;
  // backup semantics to open a folder. Without FILE_FLAG_OPEN_REPARSE_POINT
  // the open follows links.
  const FileHandle file(::CreateFileW(SystemWideName(name).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return {};
  std::wstring final_name(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = ::GetFinalPathNameByHandleW(file.Get(), final_name.data(),
                                         static_cast<DWORD>(final_name.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length < final_name.size()) break;
    final_name.resize(length);  // the size it needs, its terminating null included
  }
  if (length == 0) return {};
  final_name.resize(length);
  return OsOrdinaryName(final_name);
}

// Equal names as Windows compares them: without regard to case.
bool SameName(const std::wstring& a, const std::wstring& b) {
  return a.size() <= static_cast<size_t>(INT_MAX) && b.size() <= static_cast<size_t>(INT_MAX) &&
         ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}
}  // namespace

std::wstring OsOrdinaryName(const std::wstring& final_name) {
  const std::wstring prefix = L"\\\\?\\";
  if (final_name.compare(0, prefix.size(), prefix) != 0) return final_name;
  // A share: \\?\UNC\server\share\... is \\server\share\...
  const std::wstring unc = prefix + L"UNC\\";
  if (final_name.size() > unc.size() && SameName(final_name.substr(0, unc.size()), unc))
    return L"\\\\" + final_name.substr(unc.size());
  // A drive: \\?\C:\... is C:\...
  const std::wstring rest = final_name.substr(prefix.size());
  const bool letter = !rest.empty() && ((rest[0] >= L'A' && rest[0] <= L'Z') ||
                                        (rest[0] >= L'a' && rest[0] <= L'z'));
  if (letter && rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\') return rest;
  // A volume without a drive letter, or another device's name.
  return {};
}

std::string OsFinalName(const std::string& name) {
  const std::wstring wide = AnsiToWide(name);
  const std::wstring full = wide.empty() ? std::wstring() : FullWideName(wide);
  const size_t slash = full.find_last_of(L'\\');
  if (slash == std::wstring::npos) return name;
  const std::wstring resolved = ResolvedName(full);
  if (resolved.empty()) return name;
  // A link among the folders leads to the same folder whichever way it is
  // reached: only a link in the file's own place gives it a final name of
  // its own. The name is kept as given otherwise, as the user wrote it
  // (drive, case, short names) for the messages that show it.
  // A drive's root folder is named with its backslash, any other without.
  const bool root = slash > 0 && full[slash - 1] == L':';
  std::wstring folder = ResolvedName(full.substr(0, root ? slash + 1 : slash));
  if (folder.empty()) folder = full.substr(0, slash + 1);
  if (folder.back() != L'\\') folder += L'\\';
  const std::wstring long_name = LongName(full);
  const size_t long_slash = long_name.find_last_of(L'\\');
  if (SameName(resolved, folder + long_name.substr(long_slash + 1))) return name;
  const std::string final_name = WideToAnsi(resolved);
  return final_name.empty() ? name : final_name;
}

OsLinkRefusal OsLinksOfName(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return OsLinkRefusal::kNone;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return OsLinkRefusal::kSymbolicLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OsLinkRefusal::kNone;
  // No access asked, so that a file others hold open may be asked too.
  const FileHandle file(
      ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info))
    return OsLinkRefusal::kNone;
  return info.nNumberOfLinks > 1 ? OsLinkRefusal::kHardLink : OsLinkRefusal::kNone;
}

bool OsFileIsReadOnly(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesW(SystemName(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !(attributes & FILE_ATTRIBUTE_READONLY))
    return false;
  ::SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

bool OsFileHasName(NativeHandle) { return true; }

bool OsLinkOpenFile(NativeHandle, const std::string&) {
  ::SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

bool OsLinkFile(const std::string& existing, const std::string& link) {
  return ::CreateHardLinkW(SystemName(link).c_str(), SystemName(existing).c_str(), nullptr) != 0;
}

void OsCopyAttributes(const std::string& from, NativeHandle handle) {
  const DWORD saved = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(SystemName(from).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    // Times of 0 are left as they are; attributes of 0 would be, too, so a
    // file without any of these is made normal.
    FILE_BASIC_INFO info{};
    info.FileAttributes = (attributes & kKept) ? (attributes & kKept) : FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info);
  }
  ::SetLastError(saved);
}

bool OsFlushFolder(const std::string&) { return true; }

bool OsDeleteUnheldFile(const std::string& name) {
  // A writer opens its file without delete sharing: deleting it fails.
  const DWORD attributes = ::GetFileAttributesW(SystemName(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  return ::DeleteFileW(SystemName(name).c_str()) != 0;
}

OsHoldResult OsHoldFile(const std::string&, FileHandle&) { return OsHoldResult::kNoLocks; }

NativeHandle OsKeepHold(NativeHandle) { return kInvalidHandle; }

namespace {
// The volume and index of the file `handle` is open on; false when the
// system cannot tell them.
bool FileIdentity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return ::GetFileInformationByHandle(handle, &info) != 0;
}

// The identity of the file a name stands for, links followed.
bool NameIdentity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
  const FileHandle file(::CreateFileW(SystemName(name).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.Valid() && FileIdentity(file.Get(), info);
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}
}  // namespace

bool OsNameIsOpenFile(const std::string& name, NativeHandle handle) {
  BY_HANDLE_FILE_INFORMATION by_name, open;
  return NameIdentity(name, by_name) && FileIdentity(handle, open) && SameIdentity(by_name, open);
}

bool OsSameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return NameIdentity(a, ia) && NameIdentity(b, ib) && SameIdentity(ia, ib);
}

std::string OsRealFolderName(const std::string& folder) {
  const std::wstring wide = AnsiToWide(folder.empty() ? "." : folder);
  const std::wstring full = wide.empty() ? std::wstring() : FullWideName(wide);
  const std::wstring resolved = full.empty() ? std::wstring() : ResolvedName(full);
  const std::string real = resolved.empty() ? std::string() : WideToAnsi(resolved);
  return real.empty() ? folder : real;
}

bool OsFileIsInUse(const std::string& name, uint32_t code) {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
      code == ERROR_USER_MAPPED_FILE)
    return true;
  if (code != 0 && code != ERROR_ACCESS_DENIED) return false;
  // A replace over a held file fails with "access denied", as a missing
  // permission does: opening it for deletion, sharing everything, tells
  // the two apart.
  const DWORD saved = ::GetLastError();
  const FileHandle file(::CreateFileW(SystemName(name).c_str(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  const bool held = !file.Valid() && (::GetLastError() == ERROR_SHARING_VIOLATION ||
                                      ::GetLastError() == ERROR_LOCK_VIOLATION);
  ::SetLastError(saved);
  return held;
}
