#include "til/frame_indices.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "platform/exceptions.h"

namespace {

RgbColour RgbOf(const TRGBQuad& q) {
  return RgbColour{q.red} << 16 | RgbColour{q.green} << 8 | q.blue;
}

// The 5-5-5 layout of a 16-bit BI_RGB image.
constexpr uint32_t kRgb555[3] = {0x7C00, 0x03E0, 0x001F};

// One colour channel of a bit-field pixel, scaled to 8 bits by rounding.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // the channel's largest value; 0 for an empty mask

  explicit Channel(uint32_t m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  uint32_t Scale(uint32_t pixel) const {
    if (max == 0) return 0;
    const uint64_t v = (pixel & mask) >> shift;
    if (max == 255) return static_cast<uint32_t>(v);
    return static_cast<uint32_t>((v * 255 + max / 2) / max);
  }
};

[[noreturn]] void RaiseMissingColour(RgbColour colour, int64_t x, int64_t y) {
  throw Exception("The colour " + ColourName(colour) + " of pixel (" + std::to_string(x) + ", " +
                  std::to_string(y) + ") is not in the palette");
}

// Looks every pixel's colour up in the palette. colour_at(row, x) gives the
// colour of pixel x of a stored row. Neighbouring pixels mostly share a
// colour, so the last lookup is kept.
template <typename ColourAt>
void LookUpPixels(TBitmap& frame, const PaletteColours& palette, const PreviousFrame& get_previous,
                  uint8_t* out, ColourAt colour_at) {
  const int width = frame.Width(), height = frame.Height();
  const uint8_t* previous = nullptr;
  bool asked = false;
  RgbColour last_colour = 0xFFFFFFFFu;  // no colour of 24 bits
  uint8_t last_index = 0;
  bool last_shared = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = frame.ScanLine(y);
    const size_t offset = static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* out_row = out + offset;
    for (int x = 0; x < width; ++x) {
      const RgbColour colour = colour_at(row, x);
      if (colour != last_colour) {
        const int found = palette.Find(colour);
        if (found < 0) RaiseMissingColour(colour, x, y);
        last_colour = colour;
        last_index = static_cast<uint8_t>(found);
        last_shared = palette.Shared(last_index);
      }
      uint8_t index = last_index;
      if (last_shared) {
        if (!asked) {
          previous = get_previous ? get_previous() : nullptr;
          asked = true;
        }
        if (previous && palette.Colour(previous[offset + x]) == colour) index = previous[offset + x];
      }
      out_row[x] = index;
    }
  }
}

// Index of pixel x in a stored row of 1, 2, 4 or 8 bits per pixel; the
// leftmost pixel is in the high bits of a byte.
uint8_t IndexAt(const uint8_t* row, int x, int bits) {
  if (bits == 8) return row[x];
  const int bit = x * bits;
  const int shift = 8 - bits - (bit & 7);
  return static_cast<uint8_t>((row[bit >> 3] >> shift) & ((1 << bits) - 1));
}

void IndexedToIndices(TBitmap& frame, const PaletteColours& palette,
                      const PreviousFrame& previous, uint8_t* out) {
  const TBitmapFormat& format = frame.Format();
  const int bits = format.bit_count;
  const int width = frame.Width(), height = frame.Height();
  const size_t entries = format.colors.size();  // 2^bits, the reader pads the table

  // The indices as they are.
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = frame.ScanLine(y);
    uint8_t* out_row = out + static_cast<size_t>(y) * static_cast<size_t>(width);
    if (bits == 8) {
      std::memcpy(out_row, row, static_cast<size_t>(width));
    } else {
      for (int x = 0; x < width; ++x) out_row[x] = IndexAt(row, x, bits);
    }
  }

  // Kept when the table agrees with the palette on every index in use. A
  // frame as unpack wrote it agrees on all of them, and costs no scan.
  bool agrees[256];
  bool all_agree = true;
  for (size_t i = 0; i < 256; ++i) {
    agrees[i] = i < entries && RgbOf(format.colors[i]) == palette.Colour(static_cast<uint8_t>(i));
    all_agree = all_agree && (agrees[i] || i >= entries);
  }
  if (all_agree) return;
  bool used[256] = {};
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t p = 0; p < pixels; ++p) used[out[p]] = true;
  bool used_agree = true;
  for (int i = 0; i < 256; ++i) used_agree = used_agree && (!used[i] || agrees[i]);
  if (used_agree) return;

  // A reordered or shortened table: the colours decide.
  RgbColour table[256] = {};
  for (size_t i = 0; i < entries && i < 256; ++i) table[i] = RgbOf(format.colors[i]);
  LookUpPixels(frame, palette, previous, out,
               [&](const uint8_t* row, int x) { return table[IndexAt(row, x, bits)]; });
}

}  // namespace

std::string ColourName(RgbColour colour) {
  char name[8];
  std::snprintf(name, sizeof name, "#%06X", static_cast<unsigned>(colour & 0xFFFFFF));
  return name;
}

PaletteColours::PaletteColours(const std::vector<TRGBQuad>& table) {
  keys_.fill(kEmpty);
  for (size_t i = 0; i < 256; ++i) colours_[i] = i < table.size() ? RgbOf(table[i]) : 0;
  // Filled from index 0 up, so the first index of a colour holds its slot.
  for (size_t i = 0; i < 256; ++i) {
    const RgbColour c = colours_[i];
    uint32_t s = Slot(c);
    while (keys_[s] != kEmpty && keys_[s] != c) s = (s + 1) & (kSlots - 1);
    if (keys_[s] == c) {
      shared_[i] = true;
      shared_[indices_[s]] = true;
      continue;
    }
    keys_[s] = c;
    indices_[s] = static_cast<uint8_t>(i);
  }
}

int PaletteColours::Find(RgbColour colour) const {
  for (uint32_t s = Slot(colour);; s = (s + 1) & (kSlots - 1)) {
    if (keys_[s] == colour) return indices_[s];
    if (keys_[s] == kEmpty) return -1;
  }
}

void CheckFramePixelsReadable(const TBitmap& frame) {
  if (frame.Empty()) return;
  const TBitmapFormat& format = frame.Format();
  if (frame.HandleType() != bmDIB)
    throw Exception("The pixels of an image with compression " +
                    std::to_string(format.compression) + " cannot be read");
  switch (format.bit_count) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
      return;
    default:
      throw Exception("The pixels of an image of " + std::to_string(format.bit_count) +
                      " bits per pixel cannot be read");
  }
}

void FrameToIndices(TBitmap& frame, const PaletteColours& palette, const PreviousFrame& previous,
                    uint8_t* out) {
  CheckFramePixelsReadable(frame);
  if (frame.Empty()) return;
  const TBitmapFormat& format = frame.Format();
  switch (format.bit_count) {
    case 1: case 2: case 4: case 8:
      IndexedToIndices(frame, palette, previous, out);
      return;
    case 24:
      LookUpPixels(frame, palette, previous, out, [](const uint8_t* row, int x) {
        const uint8_t* p = row + 3 * x;
        return RgbColour{p[2]} << 16 | RgbColour{p[1]} << 8 | p[0];
      });
      return;
    case 32:
      if (format.compression == BI_RGB) {
        // Blue, green, red and a fourth byte that is ignored.
        LookUpPixels(frame, palette, previous, out, [](const uint8_t* row, int x) {
          const uint8_t* p = row + 4 * x;
          return RgbColour{p[2]} << 16 | RgbColour{p[1]} << 8 | p[0];
        });
        return;
      }
      break;
    default: break;  // 16 bits, or 32 with bit fields
  }
  // Bit fields of 16 or 32 bits, and the 5-5-5 layout of 16-bit BI_RGB.
  const uint32_t* masks = format.compression == BI_BITFIELDS ? format.masks : kRgb555;
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  const int bytes = format.bit_count / 8;
  LookUpPixels(frame, palette, previous, out, [&](const uint8_t* row, int x) {
    const uint8_t* p = row + bytes * x;
    uint32_t pixel = uint32_t{p[0]} | uint32_t{p[1]} << 8;
    if (bytes == 4) pixel |= uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return red.Scale(pixel) << 16 | green.Scale(pixel) << 8 | blue.Scale(pixel);
  });
}
