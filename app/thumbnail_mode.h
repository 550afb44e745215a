// The Linux thumbnailer: `quorvel --thumbnail SIZE INPUT OUTPUT` writes the
// thumbnail of a TIL file's first frame as a PNG file, as the desktops'
// thumbnail services run it (packaging/quorvel.thumbnailer). It shows no
// box: errors go to standard error, and no output file is left behind.
// The Windows program has no such mode (its thumbnails come from the shell
// extension); there the option is a name like any other.
#pragma once

#include <optional>
#include <string>
#include <vector>

class Disk;

// The option that selects the mode, as the whole first argument.
extern const char* const kThumbnailOption;

// When the first argument is the option, makes the thumbnail of the TIL
// file read on `disk` and returns the exit status: 0 when the PNG file is
// written, 1 when the TIL file or the palette fails, 2 for a command line
// that is not SIZE INPUT OUTPUT. Nothing for any other command line.
std::optional<int> RunThumbnailMode(Disk& disk, const std::vector<std::string>& arguments);
