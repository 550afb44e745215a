// The exception family that every failure of the program travels in. The
// entry routine catches Exception and shows its message; nothing else in the
// conversion path returns error codes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Why a name was refused as a link (platform/file.h).
enum class OsLinkRefusal;

// Base of every error the program reports; carries the text shown to the user.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A failed operating-system call, with the system's error code (0 if none).
class EOSError : public Exception {
 public:
  EOSError(std::string message, uint32_t code) : Exception(std::move(message)), code_(code) {}
  uint32_t ErrorCode() const { return code_; }

 private:
  uint32_t code_;
};

// Base of the stream failures.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A file stream could not open its file: "Cannot open file "%s". %s".
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A file stream could not create its file: "Cannot create file "%s". %s".
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Raises EFCreateError for a file or folder that could not be made: its
// absolute name and the system's description of the error code.
[[noreturn]] void RaiseCreateError(const std::string& file_name, uint32_t code);
// Raises EFOpenError for a file that could not be opened, in the same words.
[[noreturn]] void RaiseOpenError(const std::string& file_name, uint32_t code);
// Raises EFCreateError for a file that is not written as it is a link
// (OsLinkRefusal other than kNone): "Cannot write "%s": it is a symbolic
// link, and no file is written through a link" (or "it has other hard
// links").
[[noreturn]] void RaiseLinkRefusal(const std::string& file_name, OsLinkRefusal link);
// Raises EFCreateError for a frame file that could not be created or opened:
// a name refused as a link (OsLinkRefusalOf) gets its own words, "Cannot
// write "%s": it is a symbolic link, and no file is written through a link"
// (or "it has other hard links"); any other code is said as
// RaiseCreateError says it, or, for a file opened to be read, as
// RaiseOpenError.
[[noreturn]] void RaiseFrameFileError(const std::string& file_name, uint32_t code,
                                      bool reading = false);

// A name the system would take for another one: the code page cannot carry
// it, or Windows would drop its trailing dots and spaces. Its message is
// UTF-8 text whatever the code page, so that the box can show the name as
// the user wrote it.
class EAlteredName : public Exception {
 public:
  using Exception::Exception;
};

// The refusal of a name (UTF-8) that the system's code page cannot carry.
EAlteredName CodePageCannotCarry(const std::string& utf8_name);

// A stream delivered fewer bytes than a caller needed.
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
};

// A stream accepted fewer bytes than a caller wrote.
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
};

// A bitmap file whose headers cannot describe an image.
class EInvalidGraphic : public Exception {
 public:
  EInvalidGraphic() : Exception("Bitmap image is not valid") {}
  explicit EInvalidGraphic(std::string message) : Exception(std::move(message)) {}
};

// An internal check failed: "Assertion failure (file, line N)".
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
};

// The system could not provide an image of the requested size.
class EOutOfResources : public Exception {
 public:
  EOutOfResources() : Exception("Out of system resources") {}
  explicit EOutOfResources(std::string message) : Exception(std::move(message)) {}
};

// The allocator could not provide memory for a buffer.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// Raises EAssertionFailed with the message "Assertion failure (FILE, line LINE)",
// FILE being the base name of the source file.
[[noreturn]] void RaiseAssertionFailed(const char* file, int line);

#define MZ_ASSERT(condition)                                    \
  do {                                                          \
    if (!(condition)) RaiseAssertionFailed(__FILE__, __LINE__); \
  } while (0)
