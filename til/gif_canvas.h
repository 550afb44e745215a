// The frames of a GIF file as a viewer shows them: each image drawn over
// what the images before it left on the logical screen, after the disposal
// the image before it asked for.
#pragma once

#include <cstdint>
#include <vector>

#include "til/frame_indices.h"
#include "til/gif_codec.h"

// The logical screen, each pixel with its colour, the index it was drawn
// with, and whether that index is the palette's own for the colour (its
// colour table agrees with the palette there).
class GifCanvas {
 public:
  // A screen of width x height, filled with the background: the global
  // table's background colour (black without a table), as a viewer without
  // transparency shows a pixel no image has drawn.
  GifCanvas(int width, int height, const std::vector<RgbColour>& global, int background,
            const PaletteColours& palette);

  // Draws the next image, first applying the disposal of the one before.
  // Transparent pixels leave the pixel below. Raises Exception for an image
  // outside the screen and for an index beyond its colour table, naming
  // frame `frame` (counted from 0).
  void Draw(const GifImage& image, uint32_t frame);

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<RgbColour>& Colours() const { return colours_; }
  const std::vector<uint8_t>& Indices() const { return indices_; }
  // True when every pixel was drawn with an index that the palette holds
  // the same colour at: the frame keeps its indices, duplicate colours too.
  bool KeepsIndices() const;

 private:
  void Fill(int left, int top, int width, int height);

  int width_, height_;
  const PaletteColours& palette_;
  RgbColour background_colour_;
  uint8_t background_index_;
  uint8_t background_agrees_;
  std::vector<RgbColour> colours_;
  std::vector<uint8_t> indices_;
  std::vector<uint8_t> agrees_;
  // The disposal and rectangle of the image drawn last, applied before the
  // next one; for kPrevious, what its rectangle held before it.
  GifDisposal pending_ = GifDisposal::kNone;
  int pending_left_ = 0, pending_top_ = 0, pending_width_ = 0, pending_height_ = 0;
  std::vector<RgbColour> saved_colours_;
  std::vector<uint8_t> saved_indices_;
  std::vector<uint8_t> saved_agrees_;
};

// Raises Exception when an image's rectangle does not lie on a screen of
// width x height, naming frame `frame`.
void CheckImageOnScreen(const GifImage& image, int width, int height, uint32_t frame);
