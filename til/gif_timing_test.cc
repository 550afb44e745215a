// The frames each image of a GIF stands for: the program's comment, the
// delay most images share without it, and the delays refused.
#include "til/gif_timing.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace {

TEST(GifTiming, TheCommentSaysTheFramesAndTheirDelay) {
  EXPECT_EQ(GifTimingComment(36, 10), "Quorvel: 36 frames of 100 ms");
  const std::optional<GifTiming> timing = ParseGifTimingComment("Quorvel: 36 frames of 100 ms");
  ASSERT_TRUE(timing);
  EXPECT_EQ(timing->frames, 36u);
  EXPECT_EQ(timing->delay, 10);
  // Other comments, or this one edited, say nothing.
  for (const char* other : {"", "Quorvel: 36 frames of 105 ms", "Quorvel: 36 frames of 0 ms",
                            "Quorvel: 36 frames of 100 ms!", "Quorvel: frames of 100 ms",
                            "quorvel: 36 frames of 100 ms", "Quorvel: 36 frames of 655360 ms",
                            "Quorvel: 1234567890 frames of 100 ms", "Made with GIMP"})
    EXPECT_FALSE(ParseGifTimingComment(other)) << other;
}

TEST(GifTiming, EachImageStandsForTheFramesItsDelayHolds) {
  const GifTiming ten_of_100ms{10, 10};
  const struct {
    const char* what;
    std::vector<uint16_t> delays;
    std::optional<GifTiming> timing;
    std::vector<uint32_t> frames;
  } cases[] = {
      {"every frame its own image", {10, 10, 10}, std::nullopt, {1, 1, 1}},
      {"runs merged, the comment fits", {20, 10, 30, 20, 20}, ten_of_100ms, {2, 1, 3, 2, 2}},
      // Without the comment, the delay most images share: a run of two
      // frames is then only told from a single frame where most are single.
      {"runs merged, no comment", {20, 10, 10, 10, 20}, std::nullopt, {2, 1, 1, 1, 2}},
      {"every pose held, no comment", {20, 20, 20}, std::nullopt, {1, 1, 1}},
      {"every pose held, the comment", {20, 40, 20, 20}, ten_of_100ms, {2, 4, 2, 2}},
      // An editor that slowed every image down: the comment's count no
      // longer adds up, and the shared delay counts.
      {"slowed down after the comment", {50, 50, 50}, ten_of_100ms, {1, 1, 1}},
      {"frames added after the comment",
       {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
       ten_of_100ms,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"a tie goes to the shorter delay", {20, 10, 20, 10}, std::nullopt, {2, 1, 2, 1}},
      {"an image of no delay is one frame", {0, 10, 0, 20}, std::nullopt, {1, 1, 1, 2}},
      {"no delays at all", {0, 0}, std::nullopt, {1, 1}},
      {"one image", {7}, std::nullopt, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FramesOfImages(c.delays, c.timing), c.frames);
  }
}

TEST(GifTiming, ADelayThatIsNoWholeNumberOfFramesIsRefused) {
  const struct {
    const char* what;
    std::vector<uint16_t> delays;
    std::optional<GifTiming> timing;
    std::string message;
  } cases[] = {
      {"a shorter image",
       {10, 10, 5},
       std::nullopt,
       "Frame 2 of the GIF lasts 50 ms, which is no whole number of its frames of 100 ms"},
      {"a longer one",
       {10, 15, 10},
       std::nullopt,
       "Frame 1 of the GIF lasts 150 ms, which is no whole number of its frames of 100 ms"},
      {"held poses among merged runs",
       {20, 10, 30, 20},
       std::nullopt,
       "Frame 1 of the GIF lasts 100 ms, which is no whole number of its frames of 200 ms"},
      {"the comment does not fit either",
       {20, 15, 20},
       GifTiming{5, 10},
       "Frame 1 of the GIF lasts 150 ms, which is no whole number of its frames of 200 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      FramesOfImages(c.delays, c.timing);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

}  // namespace
