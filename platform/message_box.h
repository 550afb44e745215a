// Message boxes: a modal box on Windows, a desktop dialog or the box's text on
// the terminal on Linux. message_box.cc holds the terminal printing, which the
// Windows console build of the tests uses too; message_box_linux.cc and
// message_box_windows.cc show the real box. Where a run's boxes go is the
// run's to say (app/program_run.h).
#pragma once

#include <cstdint>
#include <string>

// Box flags and the button result, with their Win32 values.
constexpr uint32_t kMbOk = 0;
constexpr uint32_t kMbIconError = 0x10;
constexpr uint32_t kMbIconInformation = 0x40;
constexpr uint32_t kMbIconMask = 0xF0;
constexpr int kIdOk = 1;
// A box with the error icon: printed on stderr, and shown by the Linux
// dialogs as an error.
constexpr bool IsErrorBox(uint32_t flags) { return (flags & kMbIconMask) == kMbIconError; }
// The program's own flag, never handed to the system: the box's text is
// UTF-8 whatever the ANSI code page is, so that it can name what that code
// page cannot carry. Linux texts are shown as bytes in any case.
constexpr uint32_t kMbUtf8Text = 0x80000000u;

// The real box of this system: a modal box on Windows; on Linux a desktop
// dialog when the environment asks for one (dialog_linux.h), else its text on
// the terminal (information boxes to standard output, error boxes to standard
// error, CR LF shown as a line break). Returns the button pressed, 0 on
// failure.
int SystemMessageBox(void* owner, const std::string& text, const std::string& caption,
                     uint32_t flags);

// A box as text on the terminal: an error box to standard error, every other
// box to standard output, CR LF shown as a line break, the caption not
// shown. Returns kIdOk, or 0 when the text could not be written whole.
int PrintMessageBox(void* owner, const std::string& text, const std::string& caption,
                    uint32_t flags);
