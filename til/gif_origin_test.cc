// Where a GIF came from: its comment, and the pack-back's refusal of a TIL
// file that changed since the GIF was made, or of another palette.
#include "til/gif_origin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/paths.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_program.h"
#include "til/gif_codec.h"
#include "til/gif_make.h"
#include "til/gif_pack.h"

namespace {
namespace fs = std::filesystem;
using frame_files::Bytes;

TEST(GifOriginComment, ReadsBackWhatItWritesAndNothingElse) {
  GifOrigin origin;
  origin.til_size = 18446744073709551615u;
  for (size_t i = 0; i < origin.til.size(); ++i) {
    origin.til[i] = static_cast<uint8_t>(i);
    origin.palette[i] = static_cast<uint8_t>(255 - i);
  }
  const std::string comment = GifOriginComment(origin);
  EXPECT_LE(comment.size(), 255u) << "one comment block";
  EXPECT_EQ(ParseGifOriginComment(comment), origin);
  const std::string hex(64, 'a');
  for (const std::string& other : {
           std::string("Quorvel: 36 frames of 100 ms"),
           "Quorvel origin: 12 " + hex,
           "Quorvel origin: 012 " + hex + " " + hex,
           "Quorvel origin: 18446744073709551616 " + hex + " " + hex,
           "Quorvel origin:  12 " + hex + " " + hex,
           "Quorvel origin: 12 " + hex + " " + hex + " ",
           "Quorvel origin: 12 " + hex + " " + std::string(63, 'a') + "A",
           "Quorvel origin: 12 " + hex + "  " + std::string(63, 'a'),
           "quorvel origin: 12 " + hex + " " + hex,
       }) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(ParseGifOriginComment(other).has_value());
  }
}

// A GIF made of a TIL file packed back, after the TIL file or the palette
// changed.
class GifOriginTest : public ProgramTest {
 protected:
  GifOriginTest() { WritePalette(frame_files::PaletteBmp(colours_)); }
  void SetUp() override {
    if (!GifCodecAvailable()) GTEST_SKIP() << "this build has no GIF codec";
  }
  std::string Til() const { return (work_ / "hero.til").string(); }
  std::string Gif() const { return Til() + ".gif"; }
  // The message of the pack-back's refusal, or "" when it packed.
  std::string PackBack() {
    NewRun();
    try {
      PackGif(disk_, Gif(), Til());
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
  std::string Quoted(const std::string& name) const {
    return "\"" + ExpandFileName(name) + "\"";
  }
};

TEST_F(GifOriginTest, APackBackReplacesOnlyTheTilFileItWasMadeOfThroughItsPalette) {
  const Bytes til = frame_files::TilFile(3, 4, 2);
  frame_files::WriteFile(Til(), til);
  NewRun();
  MakeGif(disk_, Til(), kDefaultGifDelay);

  // The game updated the TIL file, in the same shape.
  Bytes update = til;
  update.back() = static_cast<char>(update.back() ^ 1);
  frame_files::WriteFile(Til(), update);
  EXPECT_EQ(PackBack(), "The TIL file " + Quoted(Til()) + " changed since the GIF " + Quoted(Gif()) +
                            " was made of it: rename the GIF (X.til.gif packs into X.til) to "
                            "pack it into a new file, or make the GIF again");
  EXPECT_EQ(frame_files::ReadFile(Til()), update);
  EXPECT_FALSE(fs::exists(Til() + ".bak"));

  // A TIL file that is gone is made again.
  fs::remove(Til());
  EXPECT_EQ(PackBack(), "");
  EXPECT_EQ(frame_files::ReadFile(Til()), til);

  // Another palette (two colours swapped) would give other indices.
  std::vector<frame_files::Colour> other = colours_;
  std::swap(other[10], other[20]);
  WritePalette(frame_files::PaletteBmp(other));
  const std::string refusal = "The palette image is not the one the GIF " + Quoted(Gif()) +
                              " was made with: put that palette back, or save the GIF again "
                              "without its comments to pack it with this one";
  EXPECT_EQ(PackBack(), refusal);
  fs::remove(Til());
  EXPECT_EQ(PackBack(), refusal);
  EXPECT_FALSE(fs::exists(Til()));

  // The palette back, over the file it was made of.
  WritePalette(frame_files::PaletteBmp(colours_));
  frame_files::WriteFile(Til(), til);
  EXPECT_EQ(PackBack(), "");
  EXPECT_EQ(frame_files::ReadFile(Til()), til);
  EXPECT_EQ(frame_files::ReadFile(Til() + ".bak"), til);
}
}  // namespace
