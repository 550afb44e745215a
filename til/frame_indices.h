// Turning the pixels of a frame image back into the palette indices of a TIL
// frame, exactly: a colour that the palette does not hold is an error, never
// a "nearest" colour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_pixel.h"

// "#RRGGBB".
std::string ColourName(RgbColour colour);

// The palette's 256 colours, with a lookup from a colour to the lowest index
// that holds it.
class PaletteColours {
 public:
  // Takes the colour table of an 8-bit palette image; missing entries are
  // black, as in the frame files written from it.
  explicit PaletteColours(const std::vector<TRGBQuad>& table);

  RgbColour Colour(uint8_t index) const { return colours_[index]; }
  // The lowest index with the colour, or -1 when the palette lacks it.
  int Find(RgbColour colour) const;
  // True when another index holds the same colour as this one.
  bool Shared(uint8_t index) const { return shared_[index]; }
  // True when `table` is the palette's own colour table, byte for byte: the
  // table of every frame file written from it.
  bool IsOwnTable(const std::vector<TRGBQuad>& table) const;

 private:
  // A power of 2, 16 times 256: almost every lookup takes one probe.
  static constexpr uint32_t kSlots = 4096;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  // The final mix of MurmurHash3: palettes are regular (ramps, cubes), and
  // a weaker mix clusters their colours into long probe runs.
  static uint32_t Slot(RgbColour colour) {
    uint32_t h = colour;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h & (kSlots - 1);
  }

  std::array<TRGBQuad, 256> table_{};
  std::array<RgbColour, 256> colours_{};
  std::array<bool, 256> shared_{};
  std::array<uint32_t, kSlots> keys_{};
  std::array<uint8_t, kSlots> indices_{};
};

// Writes the frame's pixels as palette indices into `out`: Width x Height
// bytes, rows from the top, no padding.
//
// An indexed frame whose colour table agrees with the palette on every index
// its pixels use keeps its indices. Any other frame has each pixel's colour
// looked up (alpha ignored); where the palette holds the colour more than
// once, the index that the file being replaced has at that pixel is kept
// when it has that colour, else the lowest index is taken. `previous` gives
// that file's frame of the same size (or null); it is asked at most once,
// and only when such a colour occurs.
//
// Raises Exception for a colour the palette does not hold, naming the pixel
// (x, y from the top-left) and the colour, and for a bitmap whose pixels
// cannot be reached (a compression other than RLE8).
using PreviousFrame = std::function<const uint8_t*()>;
// Raises the same Exception as FrameToIndices for a bitmap whose pixels
// cannot be reached, before anything is sized for them: an image of an
// unknown compression has a size but no pixels, however large that size.
void CheckFramePixelsReadable(const TBitmap& frame);
void FrameToIndices(TBitmap& frame, const PaletteColours& palette, const PreviousFrame& previous,
                    uint8_t* out);

// The same lookup for pixels given as colours (0xRRGGBB), width x height,
// rows from the top: each colour's index in the palette, the index of
// `previous` where the palette holds the colour more than once and that
// frame has it there, and the same Exception for a colour it lacks.
void ColoursToIndices(const RgbColour* colours, int width, int height,
                      const PaletteColours& palette, const PreviousFrame& previous, uint8_t* out);
