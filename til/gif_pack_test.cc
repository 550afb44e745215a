// The animated GIF of a TIL file and its way back, in-process: what the
// program writes (the global table, the changed rectangles, the delay),
// byte-exact round trips, duplicate colours, and the refusals that leave
// the target and its backup as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk.h"
#include "platform/exceptions.h"
#include "tests/test_support_bytes.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_program.h"
#include "til/frame_indices.h"
#include "til/gif_codec.h"
#include "til/gif_make.h"
#include "til/gif_origin.h"
#include "til/gif_pack.h"
#include "til/origin_record.h"
#include "til/til_source.h"

namespace {
namespace fs = std::filesystem;
using frame_files::Bytes;

// GIFs written by Pillow 9.4 and gifsicle 1.93, the palette that of the
// tests (frame_files::TestColours); GifTest.ReSavesThatMergeRepeatedFrames
// says what each holds.
const char kPillowHeld[] =
    "\x47\x49\x46\x38\x39\x61\x06\x00\x04\x00\x81\x00\x00\x01\xFE\x72\x00\x00\x00\x00\x00\x00\x00"
    "\x00"
    "\x00\x21\xFF\x0B\x4E\x45\x54\x53\x43\x41\x50\x45\x32\x2E\x30\x03\x01\x00\x00\x00\x21\xFE\x1B"
    "\x51"
    "\x75\x6F\x72\x76\x65\x6C\x3A\x20\x38\x20\x66\x72\x61\x6D\x65\x73\x20\x6F\x66\x20\x31\x30\x30"
    "\x20"
    "\x6D\x73\x00\x21\xF9\x04\x00\x14\x00\x00\x00\x2C\x00\x00\x00\x00\x06\x00\x04\x00\x00\x08\x0B"
    "\x00"
    "\x01\x08\x1C\x48\xB0\xA0\xC1\x81\x01\x01\x00\x21\xF9\x04\x00\x0A\x00\x00\x00\x2C\x05\x00\x00"
    "\x00"
    "\x01\x00\x01\x00\x81\x01\xFE\x72\x07\xF8\x28\x00\x00\x00\x00\x00\x00\x08\x04\x00\x03\x04\x04"
    "\x00"
    "\x21\xF9\x04\x00\x1E\x00\x00\x00\x2C\x02\x00\x02\x00\x02\x00\x01\x00\x81\x09\xF6\xBA\x01\xFE"
    "\x72"
    "\x07\xF8\x28\x00\x00\x00\x08\x05\x00\x01\x00\x08\x08\x00\x21\xF9\x04\x00\x14\x00\x00\x00\x2C"
    "\x00"
    "\x00\x00\x00\x01\x00\x01\x00\x81\x02\xFD\xBB\x09\xF6\xBA\x01\xFE\x72\x07\xF8\x28\x08\x04\x00"
    "\x01"
    "\x04\x04\x00\x3B";
const char kGifsicleHeld[] =
    "\x47\x49\x46\x38\x39\x61\x06\x00\x04\x00\xF1\x00\x00\x01\xFE\x72\x09\xF6\xBA\x07\xF8\x28\x02"
    "\xFD"
    "\xBB\x21\xFF\x0B\x4E\x45\x54\x53\x43\x41\x50\x45\x32\x2E\x30\x03\x01\x00\x00\x00\x21\xFE\x1B"
    "\x51"
    "\x75\x6F\x72\x76\x65\x6C\x3A\x20\x38\x20\x66\x72\x61\x6D\x65\x73\x20\x6F\x66\x20\x31\x30\x30"
    "\x20"
    "\x6D\x73\x00\x21\xF9\x04\x04\x14\x00\xFF\x00\x2C\x00\x00\x00\x00\x06\x00\x04\x00\x00\x02\x04"
    "\x84"
    "\x8F\xA9\x57\x00\x21\xF9\x04\x05\x0A\x00\x00\x00\x2C\x05\x00\x00\x00\x01\x00\x01\x00\x00\x02"
    "\x02"
    "\x54\x01\x00\x21\xF9\x04\x05\x1E\x00\x00\x00\x2C\x02\x00\x02\x00\x02\x00\x01\x00\x00\x02\x02"
    "\x4C"
    "\x0A\x00\x21\xF9\x04\x05\x14\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x5C"
    "\x01"
    "\x00\x3B";
const char kPillowSingle[] =
    "\x47\x49\x46\x38\x39\x61\x06\x00\x04\x00\x81\x00\x00\x01\xFE\x72\x00\x00\x00\x00\x00\x00\x00"
    "\x00"
    "\x00\x21\xFF\x0B\x4E\x45\x54\x53\x43\x41\x50\x45\x32\x2E\x30\x03\x01\x00\x00\x00\x21\xF9\x04"
    "\x00"
    "\x14\x00\x00\x00\x2C\x00\x00\x00\x00\x06\x00\x04\x00\x00\x08\x0B\x00\x01\x08\x1C\x48\xB0\xA0"
    "\xC1"
    "\x81\x01\x01\x00\x21\xF9\x04\x00\x0A\x00\x00\x00\x2C\x05\x00\x00\x00\x01\x00\x01\x00\x81\x01"
    "\xFE"
    "\x72\x07\xF8\x28\x00\x00\x00\x00\x00\x00\x08\x04\x00\x03\x04\x04\x00\x21\xF9\x04\x00\x0A\x00"
    "\x00"
    "\x00\x2C\x02\x00\x02\x00\x02\x00\x01\x00\x81\x09\xF6\xBA\x01\xFE\x72\x07\xF8\x28\x00\x00\x00"
    "\x08"
    "\x05\x00\x01\x00\x08\x08\x00\x21\xF9\x04\x00\x0A\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01"
    "\x00"
    "\x81\x02\xFD\xBB\x09\xF6\xBA\x01\xFE\x72\x07\xF8\x28\x08\x04\x00\x01\x04\x04\x00\x21\xF9\x04"
    "\x00"
    "\x14\x00\x00\x00\x2C\x04\x00\x03\x00\x02\x00\x01\x00\x82\x02\xFD\xBB\x09\xF6\xBA\x01\xFE\x72"
    "\x07"
    "\xF8\x28\x03\xFC\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x08\x05\x00\x09\x10\x08\x08\x00\x3B";
const char kGifsicleSingle[] =
    "\x47\x49\x46\x38\x39\x61\x06\x00\x04\x00\xF2\x00\x00\x01\xFE\x72\x07\xF8\x28\x09\xF6\xBA\x02"
    "\xFD"
    "\xBB\x03\xFC\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x21\xFF\x0B\x4E\x45\x54\x53\x43\x41\x50"
    "\x45"
    "\x32\x2E\x30\x03\x01\x00\x00\x00\x21\xF9\x04\x04\x14\x00\xFF\x00\x2C\x00\x00\x00\x00\x06\x00"
    "\x04"
    "\x00\x00\x02\x04\x84\x8F\xA9\x57\x00\x21\xF9\x04\x05\x0A\x00\x00\x00\x2C\x05\x00\x00\x00\x01"
    "\x00"
    "\x01\x00\x00\x02\x02\x4C\x01\x00\x21\xF9\x04\x05\x0A\x00\x00\x00\x2C\x02\x00\x02\x00\x02\x00"
    "\x01"
    "\x00\x00\x02\x02\x94\x0A\x00\x21\xF9\x04\x05\x0A\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01"
    "\x00"
    "\x00\x02\x02\x5C\x01\x00\x21\xF9\x04\x05\x14\x00\x00\x00\x2C\x04\x00\x03\x00\x02\x00\x01\x00"
    "\x00"
    "\x03\x02\x48\x94\x00\x3B";

// --- Both directions -----------------------------------------------------------

class GifTest : public ProgramTest {
 protected:
  GifTest() { WritePalette(frame_files::PaletteBmp(colours_)); }

  void SetUp() override {
    if (!GifCodecAvailable()) GTEST_SKIP() << "this build has no GIF codec";
  }

  std::string MakeRefusal(const fs::path& til, int delay = kDefaultGifDelay) {
    return Refusal([&] { MakeGif(disk_, til.string(), delay); });
  }
  std::string PackRefusal(const fs::path& gif) {
    return Refusal([&] { PackGif(disk_, gif.string(), GifPackTargetName(gif.string())); });
  }

  RgbColour PaletteColour(uint8_t i) const {
    const frame_files::Colour& c = colours_[i];
    return RgbColour{c.red} << 16 | RgbColour{c.green} << 8 | c.blue;
  }
};

TEST_F(GifTest, ATilFileComesBackByteForByte) {
  // Every frame differs from the one before, then frames that repeat, and
  // a frame that changes one pixel in its middle.
  Bytes changing = frame_files::TilHeaderBytes(5, 6, 4);
  Bytes frame(24, '\x11');
  changing += frame;  // 0
  changing += frame;  // 1: unchanged
  frame[2 * 6 + 3] = '\xFE';
  changing += frame;  // 2: one pixel
  frame[0] = '\x00';
  frame[23] = '\xFF';
  changing += frame;  // 3: both corners
  changing += frame;  // 4: unchanged
  const struct {
    const char* what;
    Bytes til;
  } cases[] = {
      {"one pixel", frame_files::TilFile(1, 1, 1)},
      {"every frame new", frame_files::TilFile(4, 5, 3)},
      {"tall", frame_files::TilFile(3, 1, 9)},
      {"still and moving", changing},
      {"every index", frame_files::TilFile(2, 256, 3)},
      // The GIF is read in blocks of 64 KiB: this one takes more than one.
      {"larger than a read block", frame_files::TilFile(6, 300, 300)},
  };
  // Runs of identical frames are one image each, as long as the delay fits:
  // at the longest delay each frame is an image of its own.
  for (const int delay : {kDefaultGifDelay, kMaxGifDelay / 2, kMaxGifDelay}) {
    SCOPED_TRACE(delay);
    frame_files::WriteFile(work_ / "s.til", changing);
    ASSERT_EQ(MakeRefusal(work_ / "s.til", delay), "");
    fs::remove(work_ / "s.til");
    ASSERT_EQ(PackRefusal(work_ / "s.til.gif"), "");
    EXPECT_EQ(frame_files::ReadFile(work_ / "s.til"), changing);
    fs::remove(work_ / "s.til.gif");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frame_files::WriteFile(work_ / "hero.til", c.til + "trailing");
    ASSERT_EQ(MakeRefusal(work_ / "hero.til"), "");
    if (c.til.size() > 100000) {
      EXPECT_GT(fs::file_size(work_ / "hero.til.gif"), 1u << 16);
    }
    fs::rename(work_ / "hero.til", work_ / "hero.til.old");
    ASSERT_EQ(PackRefusal(work_ / "hero.til.gif"), "");
    EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til"), c.til);
    EXPECT_FALSE(fs::exists(work_ / "hero.til.bak")) << "nothing was replaced";
    for (const char* p : {"hero.til", "hero.til.old", "hero.til.gif", "hero.til.gif.bak"})
      fs::remove(work_ / p);
  }
}

TEST_F(GifTest, TheGifHoldsTheColoursUsedTheChangedRectanglesAndTheRunsOfFrames) {
  Bytes til = frame_files::TilHeaderBytes(4, 5, 4);
  Bytes frame(20, '\x05');
  til += frame;
  frame[1 * 5 + 2] = '\x06';  // (2, 1)
  frame[2 * 5 + 3] = '\x07';  // (3, 2)
  til += frame;
  til += frame;
  frame[0] = '\x07';
  til += frame;
  frame_files::WriteFile(work_ / "a.til", til);
  ASSERT_EQ(MakeRefusal(work_ / "a.til", 25), "");
  RealDisk disk;
  GifDecoder gif(disk, (work_ / "a.til.gif").string());
  EXPECT_EQ(gif.Width(), 5);
  EXPECT_EQ(gif.Height(), 4);
  // The three colours the frames use, the most used first, in a table of
  // the next power of two.
  EXPECT_EQ(gif.GlobalColours(),
            (std::vector<RgbColour>{PaletteColour(5), PaletteColour(7), PaletteColour(6), 0}));
  const struct {
    int left, top, width, height, delay;
  } images[] = {
      {0, 0, 5, 4, 25},
      {2, 1, 2, 2, 50},  // frames 1 and 2, one image
      {0, 0, 1, 1, 25},
  };
  GifImage image;
  for (const auto& expected : images) {
    ASSERT_TRUE(gif.NextImage(image));
    EXPECT_EQ(image.left, expected.left);
    EXPECT_EQ(image.top, expected.top);
    EXPECT_EQ(image.width, expected.width);
    EXPECT_EQ(image.height, expected.height);
    EXPECT_EQ(image.delay, expected.delay);
    EXPECT_EQ(image.disposal, GifDisposal::kKeep);
  }
  EXPECT_FALSE(gif.NextImage(image));
  // The frames and their delay, and where the GIF came from: the TIL
  // file's size and digest.
  ASSERT_EQ(gif.Comments().size(), 2u);
  EXPECT_EQ(gif.Comments()[0], "Quorvel: 4 frames of 250 ms");
  const std::optional<GifOrigin> origin = ParseGifOriginComment(gif.Comments()[1]);
  ASSERT_TRUE(origin.has_value()) << gif.Comments()[1];
  EXPECT_EQ(origin->til_size, til.size());
  EXPECT_EQ(origin->til, DigestTilSource(TilFileSource(disk, (work_ / "a.til").string())));
  // The bytes of the file: GIF89a, and the block that loops forever.
  const Bytes bytes = frame_files::ReadFile(work_ / "a.til.gif");
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
  EXPECT_NE(bytes.find(Bytes("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19)), Bytes::npos);
}

TEST_F(GifTest, ReSavesThatMergeRepeatedFramesPackBackIntoEveryFrame) {
  // Frames of 6 x 4: A all index 1, and each next one a few pixels more.
  const auto next = [](Bytes frame, std::initializer_list<std::pair<int, char>> pixels) {
    for (const auto& [at, index] : pixels) frame[static_cast<size_t>(at)] = index;
    return frame;
  };
  const Bytes a(24, '\x01');
  const Bytes b = next(a, {{5, 7}}), c = next(b, {{14, 9}, {15, 9}}), d = next(c, {{0, 2}});
  const Bytes e = next(d, {{22, 3}, {23, 3}});
  const Bytes held = frame_files::TilHeaderBytes(8, 6, 4) + a + a + b + c + c + c + d + d;
  const Bytes single = frame_files::TilHeaderBytes(7, 6, 4) + a + a + b + c + d + e + e;
  // What Pillow 9.4 (save_all) and gifsicle 1.93 (-O3) wrote: each merges
  // identical neighbouring frames into one image of their summed delay.
  const struct {
    const char* what;
    Bytes gif;
    Bytes til;
  } cases[] = {
      {"the program's GIF of `held` (runs merged, its comment) re-saved by Pillow",
       Bytes(kPillowHeld, sizeof kPillowHeld - 1), held},
      {"the program's GIF of `held` re-saved by gifsicle -O3",
       Bytes(kGifsicleHeld, sizeof kGifsicleHeld - 1), held},
      {"Pillow's GIF of the frames of `single`, no comment",
       Bytes(kPillowSingle, sizeof kPillowSingle - 1), single},
      {"a GIF of every frame of `single` re-saved by gifsicle -O3, no comment",
       Bytes(kGifsicleSingle, sizeof kGifsicleSingle - 1), single},
  };
  for (const auto& resaved : cases) {
    SCOPED_TRACE(resaved.what);
    frame_files::WriteFile(work_ / "r.til.gif", resaved.gif);
    ASSERT_EQ(PackRefusal(work_ / "r.til.gif"), "");
    EXPECT_EQ(frame_files::ReadFile(work_ / "r.til"), resaved.til);
    fs::remove(work_ / "r.til");
    fs::remove(work_ / "r.til.bak");
  }
  // The program's own GIF of both.
  for (const Bytes& til : {held, single}) {
    frame_files::WriteFile(work_ / "o.til", til);
    ASSERT_EQ(MakeRefusal(work_ / "o.til"), "");
    fs::remove(work_ / "o.til");
    ASSERT_EQ(PackRefusal(work_ / "o.til.gif"), "");
    EXPECT_EQ(frame_files::ReadFile(work_ / "o.til"), til);
  }

  RgbColour table[256];
  for (int i = 0; i < 256; ++i) table[i] = PaletteColour(static_cast<uint8_t>(i));
  const auto gif_of = [&](const std::vector<std::pair<const Bytes*, int>>& images,
                          const std::vector<std::string>& comments) {
    Bytes out;
    GifEncoder encoder(
        [&](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); }, 6, 4,
        table);
    for (const std::string& comment : comments) encoder.PutComment(comment);
    for (const auto& [frame, delay] : images)
      encoder.PutImage(0, 0, 6, 4, reinterpret_cast<const uint8_t*>(frame->data()), 6, delay);
    encoder.Finish();
    return out;
  };
  // Every pose held: only the program's comment tells the runs, found
  // after an editor's comment too.
  frame_files::WriteFile(work_ / "h.til.gif",
                         gif_of({{&a, 20}, {&b, 40}, {&c, 20}},
                                {"Made with an editor", "Quorvel: 8 frames of 100 ms"}));
  ASSERT_EQ(PackRefusal(work_ / "h.til.gif"), "");
  EXPECT_EQ(frame_files::ReadFile(work_ / "h.til"),
            frame_files::TilHeaderBytes(8, 6, 4) + a + a + b + b + b + b + c + c);

  // A delay that is no whole number of frames is refused, naming the image.
  frame_files::WriteFile(work_ / "m.til.gif", gif_of({{&a, 10}, {&a, 10}, {&a, 15}}, {}));
  frame_files::WriteFile(work_ / "m.til", "old TIL");
  EXPECT_EQ(PackRefusal(work_ / "m.til.gif"),
            "Frame 2 of the GIF lasts 150 ms, which is no whole number of its frames of 100 ms");
  EXPECT_EQ(frame_files::ReadFile(work_ / "m.til"), "old TIL");
  EXPECT_FALSE(fs::exists(work_ / "m.til.bak"));
}

TEST_F(GifTest, AnEditedFrameComesBackAsItsNewIndicesAndTheOldFileIsTheBackup) {
  const Bytes til = frame_files::TilFile(3, 4, 2);
  frame_files::WriteFile(work_ / "e.til", til);
  ASSERT_EQ(MakeRefusal(work_ / "e.til"), "");
  // An editor's re-save: frame 1 gets one new pixel, written as a full frame
  // with a local table that is the palette reversed.
  const fs::path edited = work_ / "e.til.gif";
  {
    // Closed before the file is written again, which Windows refuses while
    // a reader holds it.
    RealDisk disk;
    GifDecoder gif(disk, edited.string());
    std::vector<GifImage> images(3);
    for (GifImage& image : images) ASSERT_TRUE(gif.NextImage(image));
  }
  {
    Bytes frame1 = frame_files::FrameOf(til, 1);
    frame1[5] = '\x2A';
    std::vector<RgbColour> reversed(256);
    for (int i = 0; i < 256; ++i)
      reversed[static_cast<size_t>(255 - i)] = PaletteColour(static_cast<uint8_t>(i));
    std::vector<uint8_t> stored;
    for (char c : frame1) stored.push_back(static_cast<uint8_t>(255 - static_cast<uint8_t>(c)));
    // Re-encoded through the program's own encoder, frame 1 as indices into
    // the reversed table: the GIF then holds other indices, same colours.
    RgbColour table[256];
    for (int i = 0; i < 256; ++i) table[i] = reversed[static_cast<size_t>(i)];
    Bytes out;
    GifEncoder encoder(
        [&](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); }, 4, 2,
        table);
    for (int k = 0; k < 3; ++k) {
      std::vector<uint8_t> pixels;
      if (k == 1) {
        pixels = stored;
      } else {
        for (char c : frame_files::FrameOf(til, k))
          pixels.push_back(static_cast<uint8_t>(255 - static_cast<uint8_t>(c)));
      }
      encoder.PutImage(0, 0, 4, 2, pixels.data(), 4, 10);
    }
    encoder.Finish();
    frame_files::WriteFile(edited, out);
  }
  ASSERT_EQ(PackRefusal(edited), "");
  Bytes expected = til;
  expected[6 + 8 + 5] = '\x2A';
  EXPECT_EQ(frame_files::ReadFile(work_ / "e.til"), expected);
  EXPECT_EQ(frame_files::ReadFile(work_ / "e.til.bak"), til);
}

TEST_F(GifTest, TheReplacedFileDecidesBetweenDuplicateColours) {
  // Indices 10 and 250 share a colour; the TIL file uses both.
  std::vector<frame_files::Colour> colours = colours_;
  colours[250] = colours[10];
  WritePalette(frame_files::PaletteBmp(colours));
  const Bytes til = frame_files::TilHeaderBytes(1, 3, 1) + Bytes("\x0A\xFA\x0A", 3);
  frame_files::WriteFile(work_ / "d.til", til);
  ASSERT_EQ(MakeRefusal(work_ / "d.til"), "");
  // The GIF as an editor that rebuilds the table writes it: one colour
  // at index 0.
  const RgbColour shared = PaletteColour(10);
  RgbColour table[256] = {};
  table[0] = shared;
  Bytes out;
  GifEncoder encoder(
      [&](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); }, 3, 1,
      table);
  const uint8_t pixels[3] = {0, 0, 0};
  encoder.PutImage(0, 0, 3, 1, pixels, 3, 10);
  encoder.Finish();
  frame_files::WriteFile(work_ / "d.til.gif", out);
  ASSERT_EQ(PackRefusal(work_ / "d.til.gif"), "");
  EXPECT_EQ(frame_files::ReadFile(work_ / "d.til"), til) << "the replaced file's indices";
  // Without a file to replace, the lowest index.
  fs::remove(work_ / "d.til");
  fs::remove(work_ / "d.til.bak");
  ASSERT_EQ(PackRefusal(work_ / "d.til.gif"), "");
  EXPECT_EQ(frame_files::ReadFile(work_ / "d.til"),
            frame_files::TilHeaderBytes(1, 3, 1) + Bytes("\x0A\x0A\x0A", 3));
}

TEST_F(GifTest, RefusalsChangeNothing) {
  frame_files::WriteFile(work_ / "t.til", "old TIL");
  frame_files::WriteFile(work_ / "t.til.bak", "old backup");
  frame_files::WriteFile(work_ / "t.til.gif", "old GIF");
  const auto gif_of = [&](int width, int height, RgbColour colour, int left, int top,
                          int image_width, int image_height, int frames) {
    RgbColour table[256] = {};
    for (int i = 0; i < 256; ++i) table[i] = PaletteColour(static_cast<uint8_t>(i));
    table[3] = colour;
    Bytes out;
    GifEncoder encoder(
        [&](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); }, width,
        height, table);
    const std::vector<uint8_t> pixels(static_cast<size_t>(image_width * image_height), 3);
    for (int k = 0; k < frames; ++k)
      encoder.PutImage(k ? left : 0, k ? top : 0, image_width, image_height, pixels.data(),
                       static_cast<size_t>(image_width), 10);
    encoder.Finish();
    return out;
  };
  const struct {
    const char* what;
    Bytes gif;
    std::string message;
  } gifs[] = {
      {"no frames", gif_of(2, 2, PaletteColour(3), 0, 0, 2, 2, 0), "The GIF file holds no frames"},
      {"a colour the palette lacks", gif_of(2, 2, 0x123457, 0, 0, 2, 2, 2),
       "The colour #123457 of pixel (0, 0) is not in the palette, in frame 0"},
      {"an image off the screen", gif_of(2, 2, PaletteColour(3), 1, 0, 2, 2, 3),
       "Frame 1 is 2 x 2 pixels at (1, 0), outside the GIF's screen of 2 x 2"},
      {"no GIF", "\x89PNG not a GIF", "The GIF file cannot be read: Data is not in GIF format"},
      {"a damaged GIF", "GIF89a but no more",
       "The GIF file cannot be read: Wrong record type detected"},
  };
  for (const auto& c : gifs) {
    SCOPED_TRACE(c.what);
    frame_files::WriteFile(work_ / "bad.til.gif", c.gif);
    frame_files::WriteFile(work_ / "bad.til", "old TIL");
    EXPECT_EQ(PackRefusal(work_ / "bad.til.gif"), c.message);
    EXPECT_EQ(frame_files::ReadFile(work_ / "bad.til"), "old TIL");
    EXPECT_FALSE(fs::exists(work_ / "bad.til.bak"));
  }
  // A cut GIF: the frames before the cut convert, and nothing is written.
  Bytes whole = gif_of(2, 2, PaletteColour(3), 0, 0, 2, 2, 2);
  frame_files::WriteFile(work_ / "bad.til.gif", whole.substr(0, whole.size() - 8));
  EXPECT_EQ(PackRefusal(work_ / "bad.til.gif").rfind("The GIF file cannot be read: ", 0), 0u);
  EXPECT_EQ(frame_files::ReadFile(work_ / "bad.til"), "old TIL");

  // TIL files: the unpack's refusal of a short file, and what a GIF
  // cannot show.
  const struct {
    const char* what;
    Bytes til;
    std::string message;
  } tils[] = {
      {"truncated", frame_files::TilFile(12, 32, 32).substr(0, 5000),
       "TIL data is truncated: 12 frames of 32 x 32 need 12294 bytes, the file has 5000"},
      {"no frames", frame_files::TilHeaderBytes(0, 4, 4),
       "The TIL file holds no frames to make a GIF of"},
      {"no pixels", frame_files::TilFile(2, 0, 3),
       "The frames of the TIL file are 0 x 3 pixels: a GIF cannot show them"},
  };
  for (const auto& c : tils) {
    SCOPED_TRACE(c.what);
    frame_files::WriteFile(work_ / "t.til", c.til);
    EXPECT_EQ(MakeRefusal(work_ / "t.til"), c.message);
    EXPECT_EQ(frame_files::ReadFile(work_ / "t.til.gif"), "old GIF");
    EXPECT_FALSE(fs::exists(work_ / "t.til.gif.bak"));
  }
  EXPECT_EQ(
      frame_files::Entries(work_),
      (std::vector<std::string>{"bad.til", "bad.til.gif", "t.til", "t.til.bak", "t.til.gif"}));
}

// --- GIFs that are not to be trusted --------------------------------------------

// Where the blocks of a GIF file are: each image's 0x2C, its LZW code size
// byte and the end of its data (after its length 0).
struct GifLayout {
  std::vector<size_t> image_starts, code_sizes, image_ends;
};

GifLayout LayoutOf(const Bytes& gif) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(gif.at(i)); };
  size_t at = 13;
  if (byte(10) & 0x80) at += size_t{3} << ((byte(10) & 7) + 1);
  const auto skip_sub_blocks = [&] {
    while (byte(at) != 0) at += 1u + byte(at);
    ++at;
  };
  GifLayout layout;
  for (;;) {
    const uint8_t kind = byte(at);
    if (kind == 0x3B) return layout;
    if (kind == 0x21) {
      at += 2;
      skip_sub_blocks();
      continue;
    }
    EXPECT_EQ(kind, 0x2C) << "at " << at;
    layout.image_starts.push_back(at);
    const uint8_t flags = byte(at + 9);
    at += 10;
    if (flags & 0x80) at += size_t{3} << ((flags & 7) + 1);
    layout.code_sizes.push_back(at++);
    skip_sub_blocks();
    layout.image_ends.push_back(at);
  }
}

// Codes of an image's data, each with its width in bits.
using Codes = std::vector<std::pair<uint32_t, int>>;

// The codes packed least significant bit first into sub-blocks of up to
// 255 bytes, and the length 0 that ends them.
Bytes SubBlocks(const Codes& codes) {
  std::vector<uint8_t> packed;
  uint32_t held = 0;
  int bits = 0;
  for (const auto& [code, width] : codes) {
    held |= code << bits;
    for (bits += width; bits >= 8; bits -= 8, held >>= 8)
      packed.push_back(static_cast<uint8_t>(held));
  }
  if (bits > 0) packed.push_back(static_cast<uint8_t>(held));
  Bytes out;
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    out += static_cast<char>(n);
    out.append(reinterpret_cast<const char*>(packed.data() + at), n);
  }
  return out + '\0';
}

// A clear, one literal code a pixel, then the end, at the widths a decoder
// reads them: every code after the first adds an entry (up to 4096), and
// the width grows when the next entry needs another bit (up to 12).
Codes LiteralCodes(int code_size, const std::vector<uint8_t>& pixels) {
  const uint32_t clear = 1u << code_size;
  Codes codes = {{clear, code_size + 1}};
  int bits = code_size + 1;
  uint32_t next = clear + 2;
  for (size_t i = 0; i < pixels.size(); ++i) {
    codes.emplace_back(pixels[i], bits);
    if (i > 0 && next < 4096 && ++next == 1u << bits && bits < 12) ++bits;
  }
  codes.emplace_back(clear + 1, bits);
  return codes;
}

// A GIF of one image of width x height at (0, 0) on a screen of
// screen_width x screen_height, whose global table holds `colours`
// (4 of them), with the LZW code size and data given.
Bytes OneImageGif(const RgbColour (&colours)[4], int screen_width, int screen_height, int width,
                  int height, int code_size, const Bytes& data) {
  Bytes gif = "GIF89a";
  PutLe(gif, static_cast<uint64_t>(screen_width), 2);
  PutLe(gif, static_cast<uint64_t>(screen_height), 2);
  gif += Bytes("\x81\0\0", 3);  // a global table of 4 colours
  for (RgbColour c : colours) {
    gif += static_cast<char>(c >> 16);
    gif += static_cast<char>(c >> 8);
    gif += static_cast<char>(c);
  }
  gif += Bytes("\x2C\0\0\0\0", 5);
  PutLe(gif, static_cast<uint64_t>(width), 2);
  PutLe(gif, static_cast<uint64_t>(height), 2);
  gif += '\0';
  gif += static_cast<char>(code_size);
  return gif + data + '\x3B';
}

// The sample's GIF, as the repository holds it.
Bytes SampleGif() {
  return frame_files::ReadFile(fs::path(QUORVEL_TEST_DATA) / ".." / ".." / "sample" /
                               "bounce.til.gif");
}

TEST_F(GifTest, HostileGifsAreRefusedAndNothingIsWritten) {
  const Bytes til = frame_files::TilFile(3, 6, 5);
  frame_files::WriteFile(work_ / "m.til", til);
  ASSERT_EQ(MakeRefusal(work_ / "m.til"), "");
  const Bytes made = frame_files::ReadFile(work_ / "m.til.gif");
  fs::remove(work_ / "m.til");
  fs::remove(work_ / "m.til.gif");
  const GifLayout layout = LayoutOf(made);
  ASSERT_EQ(layout.image_starts.size(), 3u);

  const std::string cannot = "The GIF file cannot be read: ";
  struct Case {
    std::string what;
    Bytes gif;
    std::string message;
  };
  std::vector<Case> cases;
  // Cut after every byte: within an image (from its 0x2C to its data's
  // length 0) the image is named.
  for (size_t n = 0; n < made.size(); ++n) {
    std::string message = cannot + "it is cut short";
    for (size_t k = 0; k < layout.image_starts.size(); ++k)
      if (n > layout.image_starts[k] && n < layout.image_ends[k])
        message += ", in frame " + std::to_string(k);
    cases.push_back({"cut at " + std::to_string(n), made.substr(0, n), message});
  }
  // The sample's GIF cut right after its first image's descriptor (the
  // GIF of an older version, cut so, is among the fuzz regressions).
  const Bytes sample = SampleGif();
  const size_t after_descriptor = LayoutOf(sample).code_sizes.at(0);
  cases.push_back({"the sample cut after its first descriptor", sample.substr(0, after_descriptor),
                   cannot + "it is cut short, in frame 0"});

  // The screen.
  const auto with_screen = [&](uint16_t width, uint16_t height) {
    Bytes gif = made;
    SetLe(gif, 6, width, 2);
    SetLe(gif, 8, height, 2);
    return gif;
  };
  uint64_t drawn = 0;
  for (size_t start : layout.image_starts)
    drawn += uint64_t{GetLe(made, start + 5, 2)} * GetLe(made, start + 7, 2);
  cases.push_back({"a screen of 0 x 0", with_screen(0, 0),
                   "The GIF's screen is 0 x 0 pixels: a TIL file needs frames with pixels"});
  cases.push_back({"a screen of 0 x 5", with_screen(0, 5),
                   "The GIF's screen is 0 x 5 pixels: a TIL file needs frames with pixels"});
  cases.push_back({"a screen of 30000 x 30000", with_screen(30000, 30000),
                   "The GIF's screen of 30000 x 30000 holds more pixels than all its images "
                   "draw (" +
                       std::to_string(drawn) + ")"});
  for (int side : {46341, 65535})
    cases.push_back({"a screen of " + std::to_string(side) + " x " + std::to_string(side),
                     with_screen(static_cast<uint16_t>(side), static_cast<uint16_t>(side)),
                     "An image of " + std::to_string(side) + " x " + std::to_string(side) +
                         " pixels is too large for this build (more than 2 GiB of pixels)"});

  // The data of the program's GIF.
  const auto with_byte = [&](size_t at, uint8_t value) {
    Bytes gif = made;
    gif.at(at) = static_cast<char>(value);
    return gif;
  };
  for (int size : {0, 1, 9, 12})
    cases.push_back(
        {"code size " + std::to_string(size),
         with_byte(layout.code_sizes[1], static_cast<uint8_t>(size)),
         cannot + "frame 1 has the LZW code size " + std::to_string(size) + ", not 2 to 8"});
  // The encoder starts with a clear code; the code after it, the first
  // pixel, must be a colour. Its bits all set make a code past the end
  // code that no string is defined for yet.
  const size_t first_data = layout.code_sizes[0] + 2;  // after the code size and a length
  const size_t code_bits = static_cast<uint8_t>(made.at(layout.code_sizes[0])) + 1u;
  Bytes undefined = made;
  for (size_t bit = code_bits; bit < 2 * code_bits; ++bit)
    undefined.at(first_data + bit / 8) = static_cast<char>(
        static_cast<uint8_t>(undefined.at(first_data + bit / 8)) | 1u << (bit % 8));
  cases.push_back({"the first pixel's code made one not defined yet", undefined,
                   cannot + "the compressed data of frame 0 is broken"});

  // Hand-made data of a 2 x 2 image (code size 2: clear 4, end 5, the first
  // entry 6, 3 bits).
  RgbColour table[4];
  for (int i = 0; i < 4; ++i) table[i] = PaletteColour(static_cast<uint8_t>(i));
  const auto hand = [&](int width, int height, const Codes& codes) {
    return OneImageGif(table, width, height, width, height, 2, SubBlocks(codes));
  };
  cases.push_back({"a code not defined yet", hand(2, 2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}),
                   cannot + "the compressed data of frame 0 is broken"});
  cases.push_back({"an entry as the first code", hand(2, 2, {{4, 3}, {6, 3}, {5, 3}}),
                   cannot + "the compressed data of frame 0 is broken"});
  cases.push_back({"the end code too soon", hand(2, 2, {{4, 3}, {1, 3}, {5, 3}}),
                   cannot + "the compressed data of frame 0 ends after 1 of its 4 pixels"});
  // Clear, 1, 1; the bits that pad the last byte read as two codes 0 (3
  // bits, then 4 once entry 7 is made), then the data ends.
  cases.push_back({"data without its end", hand(4, 4, {{4, 3}, {1, 3}, {1, 3}}),
                   cannot + "the compressed data of frame 0 ends after 4 of its 16 pixels"});
  cases.push_back({"no data at all", OneImageGif(table, 2, 2, 2, 2, 2, Bytes(1, '\0')),
                   cannot + "the compressed data of frame 0 ends after 0 of its 4 pixels"});

  // Many images: more than a TIL file holds, and few pixels standing for a
  // TIL file of more than 1 GiB.
  const auto encoded = [&](int width, int height, int full, int ones) {
    Bytes out;
    RgbColour colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = PaletteColour(static_cast<uint8_t>(i));
    GifEncoder encoder(
        [&](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); }, width,
        height, colours);
    const std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 7);
    for (int k = 0; k < full; ++k)
      encoder.PutImage(0, 0, width, height, pixels.data(), static_cast<size_t>(width), 10);
    for (int k = 0; k < ones; ++k) encoder.PutImage(0, 0, 1, 1, pixels.data(), 1, 10);
    encoder.Finish();
    return out;
  };
  cases.push_back({"65536 images", encoded(1, 1, 0, 65536),
                   "The GIF file holds more than the 65535 frames a TIL file can hold"});
  cases.push_back({"1101 frames of 1024 x 1024", encoded(1024, 1024, 1, 1100),
                   "The GIF file stands for 1101 frames of 1024 x 1024, 1154482176 bytes of TIL "
                   "frames: more than 1 GiB, and more than its images draw (1049676 pixels)"});
  cases.push_back({"a screen its images do not cover", encoded(8, 8, 0, 63),
                   "The GIF's screen of 8 x 8 holds more pixels than all its images draw (63)"});

  frame_files::WriteFile(work_ / "bad.til", "old TIL");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new file each time: a file cut to 0 bytes and written again is
    // flushed at its close by some file systems, which takes long.
    fs::remove(work_ / "bad.til.gif");
    frame_files::WriteFile(work_ / "bad.til.gif", c.gif);
    EXPECT_EQ(PackRefusal(work_ / "bad.til.gif"), c.message);
    EXPECT_EQ(frame_files::ReadFile(work_ / "bad.til"), "old TIL");
    EXPECT_EQ(frame_files::Entries(work_), (std::vector<std::string>{"bad.til", "bad.til.gif"}));
  }
}

TEST_F(GifTest, DataThatIsWholePacksAsGiflibAndPillowReadIt) {
  RgbColour table[4];
  for (int i = 0; i < 4; ++i) table[i] = PaletteColour(static_cast<uint8_t>(i));
  std::vector<uint8_t> many(5000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>(i * 7 / 3 % 4);
  const struct {
    const char* what;
    int width, height;
    Codes codes;
    std::vector<uint8_t> pixels;
  } cases[] = {
      // 2, then entry 6 before it is made (2 2), then 3.
      {"the entry being made", 2, 2, {{4, 3}, {2, 3}, {6, 3}, {3, 3}, {5, 4}}, {2, 2, 2, 3}},
      // The table fills at 4096 entries and codes go on at 12 bits, no clear.
      {"a full table", 5000, 1, LiteralCodes(2, many), many},
      // Codes after the last pixel (7: not defined yet) are not read, as
      // neither giflib nor Pillow reads them.
      {"codes after the last pixel", 1, 1, {{4, 3}, {1, 3}, {7, 3}, {7, 3}}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frame_files::WriteFile(work_ / "h.til.gif", OneImageGif(table, c.width, c.height, c.width,
                                                            c.height, 2, SubBlocks(c.codes)));
    ASSERT_EQ(PackRefusal(work_ / "h.til.gif"), "");
    EXPECT_EQ(frame_files::ReadFile(work_ / "h.til"),
              frame_files::TilHeaderBytes(1, static_cast<uint16_t>(c.width),
                                          static_cast<uint16_t>(c.height)) +
                  Bytes(c.pixels.begin(), c.pixels.end()));
    fs::remove(work_ / "h.til");
  }
}

TEST_F(GifTest, MakingAGifAgainKeepsTheOldOneAsTheBackup) {
  frame_files::WriteFile(work_ / "m.til", frame_files::TilFile(2, 3, 3));
  frame_files::WriteFile(work_ / "m.til.gif", "an edited GIF");
  ASSERT_EQ(Refusal([&] { MakeGifFiles(disk_, (work_ / "*.TIL").string(), 10); }), "");
  EXPECT_EQ(frame_files::ReadFile(work_ / "m.til.gif.bak"), "an edited GIF");
  EXPECT_EQ(frame_files::ReadFile(work_ / "m.til.gif").substr(0, 6), "GIF89a");
}

TEST(GifNames, GifsThatPackAndTheirTargets) {
  EXPECT_TRUE(IsGifPackName("hero.til.gif"));
  EXPECT_TRUE(IsGifPackName("dir/HERO.TIL.GIF"));
  EXPECT_FALSE(IsGifPackName(".til.gif"));
  EXPECT_FALSE(IsGifPackName("hero.gif"));
  EXPECT_FALSE(IsGifPackName("hero.til.gif.bak"));
  EXPECT_EQ(GifPackTargetName("dir/HERO.TIL.GIF"), "dir/HERO.TIL");
}

TEST(GifCodec, ABuildWithoutOneRefusesTheGifModes) {
  if (GifCodecAvailable()) GTEST_SKIP() << "this build has a GIF codec";
  try {
    RealDisk disk;
    GifDecoder gif(disk, "any.til.gif");
    ADD_FAILURE() << "opened";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kGifUnavailableText);
  }
}

}  // namespace
