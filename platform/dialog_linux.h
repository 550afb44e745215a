// Message boxes as desktop dialogs on Linux. Started from a desktop launcher
// the program has no terminal to print to; when its environment asks for
// dialogs, a dialog program (zenity, kdialog or xmessage) shows each box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The environment variable that asks for dialogs: set to "1".
extern const char* const kDialogsVariable;

// True when kDialogsVariable is set to "1" and a display (DISPLAY or
// WAYLAND_DISPLAY) is there to show a dialog on.
bool DialogsRequested();

// The dialog programs, in order of preference.
enum class DialogProgram { kZenity, kKdialog, kXmessage };

// How one dialog program is started for one box: its file name, looked up
// on PATH, the arguments after it, and what it reads from standard input.
struct DialogCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::string input;
};

// The command that shows the box with the given dialog program. The text
// shows literally, whatever characters it holds; the kind of the box
// (information or error) comes from the icon bits of the flags.
DialogCommand DialogCommandFor(DialogProgram program, const std::string& text,
                               const std::string& caption, uint32_t flags);

// Shows the box with the first dialog program found on PATH that can be
// started, and waits until it is closed. Returns the button (kIdOk), or
// nothing when no dialog program could be started.
std::optional<int> ShowDialog(const std::string& text, const std::string& caption, uint32_t flags);
