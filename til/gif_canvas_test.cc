// How the frames of a GIF are composed as viewers show them: disposal,
// transparency, colour tables, sub-rectangles, and the images refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "til/gif_canvas.h"
#include "til/gif_codec.h"

namespace {
// A palette of 256 colours 0x000100 * i + 7: index i's colour is Grey(i).
RgbColour Grey(int i) { return static_cast<RgbColour>(i) << 8 | 7; }
std::vector<TRGBQuad> GreyTable() {
  std::vector<TRGBQuad> table;
  table.reserve(256);
  for (int i = 0; i < 256; ++i) table.push_back(TRGBQuad{7, static_cast<uint8_t>(i), 0, 0});
  return table;
}
std::vector<RgbColour> GreyColours(size_t count) {
  std::vector<RgbColour> colours;
  for (size_t i = 0; i < count; ++i) colours.push_back(Grey(static_cast<int>(i)));
  return colours;
}

GifImage Image(int left, int top, int width, int height, std::vector<uint8_t> indices,
               GifDisposal disposal = GifDisposal::kKeep, int transparent = -1,
               std::vector<RgbColour> colours = GreyColours(256)) {
  return GifImage{.left = left,
                  .top = top,
                  .width = width,
                  .height = height,
                  .colours = std::move(colours),
                  .indices = std::move(indices),
                  .disposal = disposal,
                  .transparent = transparent};
}

TEST(GifCanvas, FramesAreComposedAsViewersShowThem) {
  const PaletteColours palette(GreyTable());
  // A 3 x 2 screen whose background is index 9. Frame 0 fills it with 1 to
  // 6; the next frame draws a 2 x 1 rectangle at (1, 1) with the disposal
  // named, then frame 2 draws one pixel at (0, 0).
  const std::vector<uint8_t> full = {1, 2, 3, 4, 5, 6};
  const struct {
    const char* what;
    GifDisposal disposal;
    int transparent;
    std::vector<uint8_t> after_second, after_third;
  } cases[] = {
      {"unspecified: left", GifDisposal::kNone, -1, {1, 2, 3, 4, 20, 21}, {30, 2, 3, 4, 20, 21}},
      {"kept", GifDisposal::kKeep, -1, {1, 2, 3, 4, 20, 21}, {30, 2, 3, 4, 20, 21}},
      {"cleared to the background",
       GifDisposal::kBackground,
       -1,
       {1, 2, 3, 4, 20, 21},
       {30, 2, 3, 4, 9, 9}},
      {"put back as before", GifDisposal::kPrevious, -1, {1, 2, 3, 4, 20, 21}, {30, 2, 3, 4, 5, 6}},
      {"transparent pixel shows the one below",
       GifDisposal::kKeep,
       20,
       {1, 2, 3, 4, 5, 21},
       {30, 2, 3, 4, 5, 21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GifCanvas canvas(3, 2, GreyColours(16), 9, palette);
    EXPECT_EQ(canvas.Indices(), std::vector<uint8_t>(6, 9)) << "nothing drawn is background";
    canvas.Draw(Image(0, 0, 3, 2, full), 0);
    EXPECT_EQ(canvas.Indices(), full);
    canvas.Draw(Image(1, 1, 2, 1, {20, 21}, c.disposal, c.transparent), 1);
    EXPECT_EQ(canvas.Indices(), c.after_second);
    canvas.Draw(Image(0, 0, 1, 1, {30}), 2);
    EXPECT_EQ(canvas.Indices(), c.after_third);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(canvas.Colours()[i], Grey(c.after_third[i]));
    EXPECT_TRUE(canvas.KeepsIndices());
  }
}

TEST(GifCanvas, ALocalTableThatDiffersFromThePaletteSendsTheFrameToTheLookup) {
  const PaletteColours palette(GreyTable());
  GifCanvas canvas(2, 1, GreyColours(256), 0, palette);
  // A local table of 4 colours, the palette's reversed: index 0 is Grey(3).
  const std::vector<RgbColour> reversed = {Grey(3), Grey(2), Grey(1), Grey(0)};
  canvas.Draw(Image(0, 0, 2, 1, {0, 2}, GifDisposal::kKeep, -1, reversed), 0);
  EXPECT_EQ(canvas.Colours(), (std::vector<RgbColour>{Grey(3), Grey(1)}));
  EXPECT_FALSE(canvas.KeepsIndices());
  // A table that agrees on the indices it draws with keeps them, even when
  // it is short.
  GifCanvas agreeing(2, 1, GreyColours(256), 0, palette);
  agreeing.Draw(Image(0, 0, 2, 1, {1, 3}, GifDisposal::kKeep, -1, GreyColours(4)), 0);
  EXPECT_TRUE(agreeing.KeepsIndices());
  EXPECT_EQ(agreeing.Indices(), (std::vector<uint8_t>{1, 3}));
}

TEST(GifCanvas, ImagesOffTheScreenAndIndicesBeyondTheTableAreRefusedNamingTheFrame) {
  const PaletteColours palette(GreyTable());
  GifCanvas canvas(4, 4, GreyColours(256), 0, palette);
  try {
    canvas.Draw(Image(2, 1, 3, 1, {1, 2, 3}), 5);
    ADD_FAILURE() << "drawn";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Frame 5 is 3 x 1 pixels at (2, 1), outside the GIF's screen of 4 x 4");
  }
  try {
    canvas.Draw(Image(1, 2, 2, 1, {1, 4}, GifDisposal::kKeep, -1, GreyColours(4)), 7);
    ADD_FAILURE() << "drawn";
  } catch (const Exception& e) {
    EXPECT_EQ(
        e.Message(),
        "Pixel (2, 2) of frame 7 has the colour index 4, beyond its colour table of 4 colours");
  }
}

}  // namespace
