/*
 * Composes GIF images onto one persistent screen, kept as three parallel arrays with one entry per
 * pixel, row by row from the top: colour, index, and whether the palette holds that colour at that
 * index. Each Draw first undoes the image before it as that image's disposal asks, then records
 * its own disposal and rectangle for the next call, and only then paints. Draw must therefore be
 * called once per image in file order, and the arrays read between calls show the frame just
 * drawn.
 */
#include "til/gif_canvas.h"

#include <algorithm>
#include <string>

#include "platform/exceptions.h"
#include "til/til_format.h"

// An image may end exactly at the edge: left 1 with width 2 fits a screen 3 wide.
void CheckImageOnScreen(const GifImage& image, int width, int height, uint32_t frame) {
  // Viewers differ on an image that leaves the screen (cut, or the screen
  // grown): a TIL frame has one size, so it is refused.
  if (image.left + image.width > width || image.top + image.height > height)
    throw Exception("Frame " + std::to_string(frame) + " is " +
                    FrameSizeText(image.width, image.height) + " pixels at (" +
                    std::to_string(image.left) + ", " + std::to_string(image.top) +
                    "), outside the GIF's screen of " + FrameSizeText(width, height));
}

// Only a reference to the palette is kept, so the palette must outlive the canvas.
GifCanvas::GifCanvas(int width, int height, const std::vector<RgbColour>& global, int background,
                     const PaletteColours& palette)
    : width_(width), height_(height), palette_(palette) {
  const bool in_table = background >= 0 && static_cast<size_t>(background) < global.size();
  background_colour_ = in_table ? global[static_cast<size_t>(background)] : 0;
  background_index_ = in_table ? static_cast<uint8_t>(background) : 0;
  // When the background is not in the table, the pair is black at index 0, which agrees only if
  // the palette also has black there.
  background_agrees_ = palette.Colour(background_index_) == background_colour_;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  colours_.assign(pixels, background_colour_);
  indices_.assign(pixels, background_index_);
  agrees_.assign(pixels, background_agrees_);
}

// Nothing is clipped here: the rectangle must lie on the screen, which holds for the pending one
// because Draw checked it before recording it.
void GifCanvas::Fill(int left, int top, int width, int height) {
  for (int y = top; y < top + height; ++y) {
    const size_t at =
        static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(left);
    std::fill_n(colours_.begin() + static_cast<ptrdiff_t>(at), width, background_colour_);
    std::fill_n(indices_.begin() + static_cast<ptrdiff_t>(at), width, background_index_);
    std::fill_n(agrees_.begin() + static_cast<ptrdiff_t>(at), width, background_agrees_);
  }
}

// The rectangle is checked before anything changes, so an image refused for it leaves the canvas
// and the pending disposal as they were. A bad index is found only while painting, after earlier
// pixels were drawn.
void GifCanvas::Draw(const GifImage& image, uint32_t frame) {
  CheckImageOnScreen(image, width_, height_, frame);
  // What the image before asked for, now that it has been shown.
  if (pending_ == GifDisposal::kBackground) {
    Fill(pending_left_, pending_top_, pending_width_, pending_height_);
  } else if (pending_ == GifDisposal::kPrevious) {
    for (int y = 0; y < pending_height_; ++y) {
      const size_t at = static_cast<size_t>(pending_top_ + y) * static_cast<size_t>(width_) +
                        static_cast<size_t>(pending_left_);
      // The saved rows are packed at the rectangle's width, not the screen's. For a 2 x 1
      // rectangle at (1, 1) on a screen 3 wide, saved entry 0 returns to screen entry 1 * 3 + 1 =
      // 4.
      const size_t from = static_cast<size_t>(y) * static_cast<size_t>(pending_width_);
      const auto n = static_cast<ptrdiff_t>(pending_width_);
      const auto f = static_cast<ptrdiff_t>(from);
      std::copy(saved_colours_.begin() + f, saved_colours_.begin() + f + n,
                colours_.begin() + static_cast<ptrdiff_t>(at));
      std::copy(saved_indices_.begin() + f, saved_indices_.begin() + f + n,
                indices_.begin() + static_cast<ptrdiff_t>(at));
      std::copy(saved_agrees_.begin() + f, saved_agrees_.begin() + f + n,
                agrees_.begin() + static_cast<ptrdiff_t>(at));
    }
  }
  // Overwritten only now, since the disposal above still needed the earlier image's values.
  pending_ = image.disposal;
  pending_left_ = image.left;
  pending_top_ = image.top;
  pending_width_ = image.width;
  pending_height_ = image.height;
  // Copied after the earlier disposal and before painting, so it holds just what lies beneath this
  // image.
  if (pending_ == GifDisposal::kPrevious) {
    saved_colours_.clear();
    saved_indices_.clear();
    saved_agrees_.clear();
    for (int y = image.top; y < image.top + image.height; ++y) {
      const auto at = static_cast<ptrdiff_t>(static_cast<size_t>(y) * static_cast<size_t>(width_) +
                                             static_cast<size_t>(image.left));
      saved_colours_.insert(saved_colours_.end(), colours_.begin() + at,
                            colours_.begin() + at + image.width);
      saved_indices_.insert(saved_indices_.end(), indices_.begin() + at,
                            indices_.begin() + at + image.width);
      saved_agrees_.insert(saved_agrees_.end(), agrees_.begin() + at,
                           agrees_.begin() + at + image.width);
    }
  }

  // Whether each index of the image's table is the palette's own.
  const size_t entries = std::min<size_t>(image.colours.size(), 256);
  uint8_t agrees[256] = {};
  for (size_t i = 0; i < entries; ++i)
    agrees[i] = image.colours[i] == palette_.Colour(static_cast<uint8_t>(i));
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row =
        image.indices.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
    const size_t at = static_cast<size_t>(image.top + y) * static_cast<size_t>(width_) +
                      static_cast<size_t>(image.left);
    for (int x = 0; x < image.width; ++x) {
      const uint8_t index = row[x];
      // Tested before the range check, so the transparent index may lie beyond the colour table.
      // With -1 no index matches and every pixel is painted.
      if (index == image.transparent) continue;
      if (index >= entries)
        throw Exception(
            "Pixel (" + std::to_string(image.left + x) + ", " + std::to_string(image.top + y) +
            ") of frame " + std::to_string(frame) + " has the colour index " +
            std::to_string(index) +
            (entries ? ", beyond its colour table of " + std::to_string(entries) + " colours"
                     : ", and the frame has no colour table"));
      colours_[at + static_cast<size_t>(x)] = image.colours[index];
      // The index is stored even where the palette has another colour at it; the flag set next
      // records the difference.
      indices_[at + static_cast<size_t>(x)] = index;
      agrees_[at + static_cast<size_t>(x)] = agrees[index];
    }
  }
}

// Pixels no image has painted count too, with the background's flag.
bool GifCanvas::KeepsIndices() const {
  return std::all_of(agrees_.begin(), agrees_.end(), [](uint8_t a) { return a != 0; });
}
