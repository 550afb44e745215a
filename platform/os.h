// The operating-system services the program needs, behind one narrow
// interface. os_linux.cc follows Linux conventions; os_windows.cc calls Win32.
#pragma once

#include <cstdint>
#include <string>

// The thread's last operating-system error: errno on Linux, GetLastError on
// Windows.
uint32_t LastOSError();
void SetLastOSError(uint32_t code);

// The code for a file too large to be handled: EFBIG on Linux,
// ERROR_FILE_TOO_LARGE on Windows.
extern const uint32_t kOsErrorFileTooLarge;

// The system's description of an error code, with every trailing blank,
// control character and full stop removed.
std::string SysErrorMessage(uint32_t code);

// The absolute form of a name, resolved against the current folder, with "."
// and ".." components resolved. Nothing on disk is consulted beyond the
// current folder.
std::string ExpandFileName(const std::string& name);

// True when the name exists and is a folder (symbolic links followed).
bool DirectoryExists(const std::string& name);

// Creates one folder; false (with the last OS error set) on failure.
bool CreateDir(const std::string& name);

// The full name of the running executable's own file.
std::string ExecutableFileName();

// Classifies the byte at a 1-based index of a string in the system's
// multi-byte character set. On Linux (UTF-8) every byte is reported single,
// since no byte of a multi-byte UTF-8 character can be a path delimiter.
enum class TMbcsByteType { mbSingleByte, mbLeadByte, mbTrailByte };
TMbcsByteType ByteType(const std::string& s, int index);

// Path delimiters: the characters that split a path into folder and name,
// the characters that count as a trailing delimiter, and the one appended.
// Linux: "/" for all three. Windows: "\/:", "\/" and "\".
extern const char* const kSplitDelimiters;
extern const char* const kTrailingDelimiters;
extern const char kPathDelimiter;

// Shows a message box (Windows) or writes its text to the terminal (Linux:
// information boxes to standard output, error boxes to standard error, CR LF
// shown as a line break). Returns the button pressed, 0 on failure.
constexpr uint32_t kMbOk = 0;
constexpr uint32_t kMbIconError = 0x10;
constexpr uint32_t kMbIconInformation = 0x40;
constexpr int kIdOk = 1;
int PlatformMessageBox(void* owner, const std::string& text,
                       const std::string& caption, uint32_t flags);

// Tests capture what would be shown by installing a sink; nullptr restores the
// real box.
using MessageBoxSink = int (*)(void* owner, const std::string& text,
                               const std::string& caption, uint32_t flags);
void SetMessageBoxSink(MessageBoxSink sink);
