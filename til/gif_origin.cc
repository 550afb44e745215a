/*
 * Writes a GIF's origin as one line of text, reads it back, and refuses a pack-back that
 * contradicts it. PackGif tries the GIF's comments until one parses, then hands the result to
 * CheckGifOrigin before it creates its writer. Text that does not parse counts as no origin, which
 * skips the checks and does not stop the pack.
 */
#include "til/gif_origin.h"

#include <exception>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/paths.h"
#include "til/origin_record.h"

namespace {
constexpr const char* kOriginPrefix = "Quorvel origin: ";
// The longest size: 20 digits hold any 64-bit number.
constexpr size_t kMaxSizeDigits = 20;
}  // namespace

std::string GifOriginComment(const GifOrigin& origin) {
  return kOriginPrefix + std::to_string(origin.til_size) + " " + DigestHex(origin.til) + " " +
         DigestHex(origin.palette);
}

std::optional<GifOrigin> ParseGifOriginComment(const std::string& comment) {
  const std::string prefix = kOriginPrefix;
  if (comment.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string_view rest = std::string_view(comment).substr(prefix.size());
  const size_t first = rest.find(' ');
  if (first == std::string_view::npos || first == 0 || first > kMaxSizeDigits) return std::nullopt;
  const std::string_view size = rest.substr(0, first);
  // std::stoull would take leading blanks or a sign, so only digits may reach it. A size has one
  // spelling: "0" passes, "012" does not.
  if (size.find_first_not_of("0123456789") != std::string_view::npos ||
      (size.size() > 1 && size[0] == '0'))
    return std::nullopt;
  GifOrigin origin;
  // Twenty digits can still overflow: 18446744073709551616 passes the length check and throws
  // here.
  try {
    origin.til_size = std::stoull(std::string(size));
  } catch (const std::exception&) {  // beyond 64 bits
    return std::nullopt;
  }
  const std::string_view digests = rest.substr(first + 1);
  constexpr size_t kHexDigits = 64;
  // 64 digits, a space and 64 digits make exactly 129 characters, so trailing text fails here and
  // the cuts below stay in range.
  if (digests.size() != 2 * kHexDigits + 1 || digests[kHexDigits] != ' ') return std::nullopt;
  const std::optional<Sha256Digest> til = ParseDigestHex(digests.substr(0, kHexDigits));
  const std::optional<Sha256Digest> palette = ParseDigestHex(digests.substr(kHexDigits + 1));
  if (!til || !palette) return std::nullopt;
  origin.til = *til;
  origin.palette = *palette;
  return origin;
}

void CheckGifOrigin(Disk& disk, const std::optional<GifOrigin>& origin,
                    const std::string& gif_name, const std::string& target, bool target_exists,
                    const std::vector<TRGBQuad>& palette) {
  if (!origin) return;
  const std::string gif = "\"" + ExpandFileName(gif_name) + "\"";
  OriginRecord record;
  record.til_size = origin->til_size;
  record.til = origin->til;
  if (target_exists && !TilFileMatches(disk, target, record))
    throw Exception("The TIL file \"" + ExpandFileName(target) + "\" changed since the GIF " +
                    gif +
                    " was made of it: rename the GIF (X.til.gif packs into X.til) to pack it "
                    "into a new file, or make the GIF again");
  // Checked even when the target is gone, since the palette decides which indices the colours
  // become.
  if (PaletteDigest(palette) != origin->palette)
    throw Exception("The palette image is not the one the GIF " + gif +
                    " was made with: put that palette back, or save the GIF again without "
                    "its comments to pack it with this one");
}
