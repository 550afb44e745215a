/*
 * Turns the arguments into a GIF command, or nullopt when they ask for none. The colon form is
 * tried first and settles the matter; otherwise a loop reads the leading options and stops with i
 * at the first name, from which the names are copied.
 */
#include "app/gif_options.h"

#include "platform/exceptions.h"
#include "til/gif_make.h"

// The options come first, in any order; "--" ends them, and so does the
// first argument that is none of them.
std::optional<GifCommand> ParseGifCommand(const std::vector<std::string>& arguments) {
  if (std::optional<GifCommand> command = ParseColonGifCommand(arguments)) return command;
  const std::string delay_is = std::string(kGifDelayOption) + "=";
  bool gif = false;
  std::optional<std::string> delay;
  size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Stepping past "--" keeps it out of the names.
    if (argument == "--") {
      ++i;
      break;
    }
    if (argument == kGifOption) {
      gif = true;
    } else if (argument == kGifDelayOption) {
      if (i + 1 == arguments.size())
        throw Exception(std::string("The option ") + kGifDelayOption +
                        " needs a number of milliseconds");
      // The next argument is the value whatever it looks like, and a later delay replaces an
      // earlier one.
      delay = arguments[++i];
    } else if (argument.compare(0, delay_is.size(), delay_is) == 0) {
      delay = argument.substr(delay_is.size());
    } else {
      break;
    }
  }
  if (!gif) {
    if (delay)
      throw Exception(std::string("The option ") + kGifDelayOption + " is only used with " +
                      kGifOption);
    return std::nullopt;
  }
  GifCommand command;
  command.delay = delay ? ParseGifDelay(*delay) : kDefaultGifDelay;
  command.names.assign(arguments.begin() + static_cast<ptrdiff_t>(i), arguments.end());
  return command;
}
