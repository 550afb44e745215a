#include "app/thumbnail_mode.h"

#include <cstdio>
#include <new>

#include "app/gnu_options.h"
#include "app/run_modes.h"
#include "lib/MzSysUtils.h"
#include "lib/output_target.h"
#include "platform/exceptions.h"
#include "platform/png_file.h"
#include "til/thumbnail.h"
#include "til/til_source.h"

const char* const kThumbnailOption = "--thumbnail";

namespace {
// A refusal as GNU tools word it; a command line that is not understood
// (kExitUsageError) also points to --help.
int Refuse(const std::string& text, int status) {
  std::fprintf(stderr, "quorvel: %s\n", text.c_str());
  if (status == kExitUsageError)
    std::fprintf(stderr, "Try 'quorvel --help' for more information.\n");
  return status;
}

// A size of 1 to kMaxThumbnailSize in decimal digits, nothing else.
std::optional<uint32_t> ParseSize(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > kMaxThumbnailSize) return std::nullopt;
  return value;
}
}  // namespace

std::optional<int> RunThumbnailMode(Disk& disk, const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0] != kThumbnailOption) return std::nullopt;
  if (arguments.size() != 4)
    return Refuse(std::string(kThumbnailOption) + " takes three arguments: SIZE INPUT OUTPUT",
                  kExitUsageError);
  const std::optional<uint32_t> size = ParseSize(arguments[1]);
  if (!size)
    return Refuse("invalid thumbnail size '" + arguments[1] + "': a whole number from 1 to " +
                      std::to_string(kMaxThumbnailSize),
                  kExitUsageError);
  const std::string& input = arguments[2];
  const std::string& output = arguments[3];
  try {
    // The output's place is checked as every output's is, before the TIL
    // file is read: an empty file made for it (tumbler's) is written in
    // place, anything else but a regular file of one name is refused.
    CheckOutputTarget(disk, output, TargetLinks::kRefused);
    const std::vector<TRGBQuad> colors = ThumbnailColors(disk, AppPath);
    const ThumbnailImage image = MakeThumbnail(TilFileSource(disk, input), *size, colors);
    SavePngFile(output, image.width, image.height, image.rgb.data());
    return kExitSuccess;
  } catch (const Exception& e) {
    return Refuse(e.Message() + ".\n" + input, kExitFailure);
  } catch (const std::bad_alloc&) {
    return Refuse("Out of memory.\n" + input, kExitFailure);
  }
}
