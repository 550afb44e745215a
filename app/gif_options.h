// The command line of the GIF mode: "--gif [--delay MS] NAME..." on Linux
// (options as gnu_options.h takes them), ":gif NAME..." or ":gif:MS NAME..."
// on both systems (the form of ":copyexe", which a Windows shortcut or Send
// To can carry).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/gnu_options.h"

// A GIF run: the TIL files or masks to make GIFs of, and the delay of each
// frame in hundredths of a second.
struct GifCommand {
  int delay = 0;
  std::vector<std::string> names;
};

// The ":gif" command, with or without its delay.
extern const char* const kGifCommand;  // ":gif", ":gif:MS"

// The GIF run that the options (Linux: --gif, --delay MS) or the ":gif"
// form ask for; nothing for any other command line. Raises Exception for a
// delay that a GIF cannot hold and for --delay without --gif.
std::optional<GifCommand> ParseGifCommand(const std::vector<GivenOption>& options,
                                          const std::vector<std::string>& operands);

// The ":gif" form alone, on both systems.
std::optional<GifCommand> ParseColonGifCommand(const std::vector<std::string>& arguments);

// A delay given in milliseconds, as hundredths of a second: a whole number
// from 20 to 655350 in steps of 10. Raises Exception naming the text for any
// other.
int ParseGifDelay(const std::string& milliseconds);
