// Where a GIF made of a TIL file came from, carried in one of its comments:
// the TIL file's size and digest and the digest of the palette it was drawn
// in. A GIF packed back refuses to replace a TIL file that changed since,
// or to map its colours through another palette, as a ".cadres" folder's
// record makes a pack refuse. An editor that drops the comment loses
// nothing but these checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/sha256.h"

class Disk;

// What the comment says.
struct GifOrigin {
  uint64_t til_size = 0;
  Sha256Digest til{};      // as TilDigest
  Sha256Digest palette{};  // as PaletteDigest
  bool operator==(const GifOrigin&) const = default;
};

// The comment, "Quorvel origin: SIZE TIL-DIGEST PALETTE-DIGEST" (digests in
// hexadecimal), and the origin of such a comment: nothing for any other.
std::string GifOriginComment(const GifOrigin& origin);
std::optional<GifOrigin> ParseGifOriginComment(const std::string& comment);

// Refuses, before anything is written, a pack-back of `gif_name` over
// `target` that the GIF's origin says is not the TIL file it was made of (a
// file that changed since; only where the target exists), or one through
// another palette. Without an origin nothing is checked.
void CheckGifOrigin(Disk& disk, const std::optional<GifOrigin>& origin,
                    const std::string& gif_name, const std::string& target, bool target_exists,
                    const std::vector<TRGBQuad>& palette);
