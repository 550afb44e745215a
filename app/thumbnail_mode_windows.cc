/*
 * Answers every command line with nothing, leaving the arguments unread.
 */
#include "app/thumbnail_mode.h"

const char* const kThumbnailOption = "--thumbnail";

std::optional<int> RunThumbnailMode(Disk&, const std::vector<std::string>&) { return std::nullopt; }
