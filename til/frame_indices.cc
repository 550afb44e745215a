#include "til/frame_indices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/exceptions.h"

namespace {

[[noreturn]] void RaiseMissingColour(RgbColour colour, int64_t x, int64_t y) {
  throw Exception("The colour " + ColourName(colour) + " of pixel (" + std::to_string(x) + ", " +
                  std::to_string(y) + ") is not in the palette");
}

// Looks every pixel's colour up in the palette. row_at(y) gives stored row
// y and colour_at(row, x) the colour of pixel x of a stored row. Neighbouring
// pixels mostly share a colour, so the last lookup is kept.
template <typename RowAt, typename ColourAt>
void LookUpPixels(int width, int height, const PaletteColours& palette,
                  const PreviousFrame& get_previous, uint8_t* out, RowAt row_at,
                  ColourAt colour_at) {
  const uint8_t* previous = nullptr;
  bool asked = false;
  RgbColour last_colour = 0xFFFFFFFFu;  // no colour of 24 bits
  uint8_t last_index = 0;
  bool last_shared = false;
  for (int y = 0; y < height; ++y) {
    const auto row = row_at(y);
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
        if (previous && palette.Colour(previous[offset + x]) == colour)
          index = previous[offset + x];
      }
      out_row[x] = index;
    }
  }
}

template <typename ColourAt>
void LookUpPixels(TBitmap& frame, const PaletteColours& palette, const PreviousFrame& get_previous,
                  uint8_t* out, ColourAt colour_at) {
  LookUpPixels(
      frame.Width(), frame.Height(), palette, get_previous, out,
      [&](int y) { return frame.ScanLine(y); }, colour_at);
}

void IndexedToIndices(TBitmap& frame, const PaletteColours& palette, const PreviousFrame& previous,
                      uint8_t* out) {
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
      for (int x = 0; x < width; ++x) out_row[x] = BmpIndexAt(row, x, bits);
    }
  }

  // An index past the colours the file's table holds has no colour: the
  // frame is refused rather than given the black that fills the table.
  if (format.table_entries != 0) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* out_row = out + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int x = 0; x < width; ++x)
        if (out_row[x] >= format.table_entries)
          throw Exception("The pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") has the index " + std::to_string(out_row[x]) + ", beyond the " +
                          std::to_string(format.table_entries) +
                          " colours of the frame's colour table");
    }
  }

  // Kept when the table agrees with the palette on every index in use. A
  // frame as unpack wrote it agrees on all of them, and costs no scan.
  if (palette.IsOwnTable(format.colors)) return;
  bool agrees[256];
  bool all_agree = true;
  for (size_t i = 0; i < 256; ++i) {
    agrees[i] =
        i < entries && BmpEntryColour(format.colors[i]) == palette.Colour(static_cast<uint8_t>(i));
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
  LookUpPixels(frame, palette, previous, out, BmpTableColours(format));
}

}  // namespace

std::string ColourName(RgbColour colour) {
  char name[8];
  std::snprintf(name, sizeof name, "#%06X", static_cast<unsigned>(colour & 0xFFFFFF));
  return name;
}

PaletteColours::PaletteColours(const std::vector<TRGBQuad>& table) {
  keys_.fill(kEmpty);
  std::copy_n(table.begin(), std::min<size_t>(table.size(), 256), table_.begin());
  for (size_t i = 0; i < 256; ++i) colours_[i] = BmpEntryColour(table_[i]);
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

bool PaletteColours::IsOwnTable(const std::vector<TRGBQuad>& table) const {
  static_assert(sizeof(TRGBQuad) == 4, "a colour table entry is 4 bytes");
  return table.size() == table_.size() &&
         std::memcmp(table.data(), table_.data(), sizeof table_) == 0;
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
  if (!IsBmpPixelDepth(format.bit_count))
    throw Exception("The pixels of an image of " + std::to_string(format.bit_count) +
                    " bits per pixel cannot be read");
}

void FrameToIndices(TBitmap& frame, const PaletteColours& palette, const PreviousFrame& previous,
                    uint8_t* out) {
  CheckFramePixelsReadable(frame);
  if (frame.Empty()) return;
  if (IsBmpIndexedDepth(frame.Format().bit_count))
    return IndexedToIndices(frame, palette, previous, out);
  VisitBmpPixelColours(frame.Format(), [&](const auto& colour_at) {
    LookUpPixels(frame, palette, previous, out, colour_at);
  });
}

void ColoursToIndices(const RgbColour* colours, int width, int height,
                      const PaletteColours& palette, const PreviousFrame& previous, uint8_t* out) {
  LookUpPixels(
      width, height, palette, previous, out,
      [&](int y) { return colours + static_cast<size_t>(y) * static_cast<size_t>(width); },
      [](const RgbColour* row, int x) { return row[x] & 0xFFFFFFu; });
}
