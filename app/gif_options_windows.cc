#include "app/gif_options.h"

// The Windows program keeps its command line free of options: ":gif" only.
std::optional<GifCommand> ParseGifCommand(const std::vector<std::string>& arguments) {
  return ParseColonGifCommand(arguments);
}
