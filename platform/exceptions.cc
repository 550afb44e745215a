/*
 * Words the program's failures and throws them, save that CodePageCannotCarry returns its
 * exception for the caller to throw. File errors join the expanded name to the system's text for a
 * code, or to a fixed phrase for links.
 */
#include "platform/exceptions.h"

#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/paths.h"

#include <cstring>

void RaiseAssertionFailed(const char* file, int line) {
  const char* base = file;
  // Either separator moves base on, so "src/a\b.cc" gives "b.cc" and a bare name stays whole.
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  throw EAssertionFailed("Assertion failure (" + std::string(base) + ", line " +
                         std::to_string(line) + ")");
}

EAlteredName CodePageCannotCarry(const std::string& utf8_name) {
  // The program would get another name in its place, a "?" that acts as a
  // wildcard or a look-alike letter, and could take another file.
  return EAlteredName("This system's code page cannot carry every character of the name \"" +
                      utf8_name + "\": it is refused, so that no other file is taken for it");
}

void RaiseCreateError(const std::string& file_name, uint32_t code) {
  throw EFCreateError("Cannot create file \"" + ExpandFileName(file_name) + "\". " +
                      SysErrorMessage(code));
}

void RaiseOpenError(const std::string& file_name, uint32_t code) {
  throw EFOpenError("Cannot open file \"" + ExpandFileName(file_name) + "\". " +
                    SysErrorMessage(code));
}

void RaiseLinkRefusal(const std::string& file_name, OsLinkRefusal link) {
  // Any value but kSymbolicLink is worded as hard links, so callers must rule out kNone first.
  throw EFCreateError(
      "Cannot write \"" + ExpandFileName(file_name) + "\": it " +
      (link == OsLinkRefusal::kSymbolicLink ? "is a symbolic link" : "has other hard links") +
      ", and no file is written through a link");
}

void RaiseFrameFileError(const std::string& file_name, uint32_t code, bool reading) {
  const OsLinkRefusal link = OsLinkRefusalOf(code);
  // Each Raise call here throws, so a link refusal wins over reading and no else is needed.
  if (link != OsLinkRefusal::kNone) RaiseLinkRefusal(file_name, link);
  if (reading) RaiseOpenError(file_name, code);
  RaiseCreateError(file_name, code);
}
