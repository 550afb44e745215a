#include "til/thumbnail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/exceptions.h"
#include "tests/test_support_frames.h"
#include "til/til_source.h"

namespace {
using frame_files::Bytes;

// A TIL file in memory that records every read, to show what a thumbnail
// costs.
class CountingSource : public TilSource {
 public:
  explicit CountingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  void ReadAt(void* buffer, size_t count, uint64_t offset) const override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) throw EReadError();
    std::memcpy(buffer, bytes_.data() + offset, count);
    read_ += count;
    end_ = std::max<uint64_t>(end_, offset + count);
  }
  uint64_t BytesRead() const { return read_; }
  uint64_t FurthestByte() const { return end_; }

 private:
  Bytes bytes_;
  mutable uint64_t read_ = 0, end_ = 0;
};

// Colour i: (i, 255 - i, i * 7 mod 256), every index told apart.
std::vector<TRGBQuad> Colours() {
  std::vector<TRGBQuad> colours(256);
  for (int i = 0; i < 256; ++i) {
    colours[i].red = static_cast<uint8_t>(i);
    colours[i].green = static_cast<uint8_t>(255 - i);
    colours[i].blue = static_cast<uint8_t>(i * 7);
  }
  return colours;
}

// A TIL file of `count` frames of width x height whose first frame is
// `first` and whose later frames are all index 255.
Bytes Til(uint16_t count, uint16_t width, uint16_t height, const Bytes& first) {
  Bytes til = frame_files::TilHeaderBytes(count, width, height) + first;
  til.resize(6 + size_t{count} * width * height, '\xFF');
  return til;
}

std::vector<int> Pixel(const ThumbnailImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.rgb.data() + (size_t{y} * image.width + x) * 3;
  return {p[0], p[1], p[2]};
}

std::vector<int> PaletteRgb(int index) {
  const TRGBQuad c = Colours()[index];
  return {c.red, c.green, c.blue};
}

std::string RefusalOf(const Bytes& til, uint32_t size) {
  try {
    MakeThumbnail(CountingSource(til), size, Colours());
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}
}  // namespace

TEST(Thumbnail, FitsTheFrameIntoTheSquare) {
  struct Case {
    uint32_t width, height, size;
    ThumbnailSize fit;
  } cases[] = {
      {16, 8, 256, {256, 128}},                                 // enlarged 16 times
      {10, 10, 256, {250, 250}},                                // 25 times: whole factors only
      {100, 30, 256, {200, 60}},                                // the wider side limits the factor
      {256, 256, 256, {256, 256}},                              // as it is
      {1, 1, 1, {1, 1}},           {300, 100, 256, {256, 85}},  // reduced, aspect kept, rounded
      {100, 300, 256, {85, 256}},  {65535, 1, 128, {128, 1}},   // never below one pixel
      {3, 5, 4, {2, 4}},                                        // one side larger: reduced
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitThumbnail(c.width, c.height, c.size), c.fit)
        << c.width << " x " << c.height << " in " << c.size;
}

TEST(Thumbnail, EnlargesASmallFramePixelByPixel) {
  const Bytes frame = {'\x01', '\x02', '\x03', '\x10', '\x20', '\x30'};  // 3 x 2
  CountingSource source(Til(3, 3, 2, frame));
  const ThumbnailImage image = MakeThumbnail(source, 8, Colours());
  ASSERT_EQ(image.width, 6u);
  ASSERT_EQ(image.height, 4u);
  ASSERT_EQ(image.rgb.size(), 6u * 4 * 3);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      EXPECT_EQ(Pixel(image, x, y), PaletteRgb(static_cast<uint8_t>(frame[(y / 2) * 3 + x / 2])))
          << x << ", " << y;
  // The header and the first frame, nothing of the other two.
  EXPECT_EQ(source.BytesRead(), 6u + 6);
  EXPECT_EQ(source.FurthestByte(), 6u + 6);
}

TEST(Thumbnail, ReducesALargeFrameByAveraging) {
  // 5 x 2 into 2: one row; column 0 covers x 0 and 1, column 1 x 2 to 4.
  const Bytes frame = {'\x00', '\x02', '\x04', '\x06', '\x08',
                       '\x01', '\x03', '\x05', '\x07', '\x0A'};
  const ThumbnailImage image = MakeThumbnail(CountingSource(Til(1, 5, 2, frame)), 2, Colours());
  ASSERT_EQ(image.width, 2u);
  ASSERT_EQ(image.height, 1u);
  // Red is the index, green 255 - index, blue 7 x index: means of
  // {0, 2, 1, 3} = 1.5 and {4, 6, 8, 5, 7, 10} = 40 / 6, rounded.
  EXPECT_EQ(Pixel(image, 0, 0), (std::vector<int>{2, 254, 11}));  // 1.5, 253.5, 10.5
  EXPECT_EQ(Pixel(image, 1, 0), (std::vector<int>{7, 248, 47}));  // 6.67, 248.33, 46.67
}

TEST(Thumbnail, ReducesAFrameReadInManyBlocksAndReadsOnlyIt) {
  // 1024 x 1024 into 256: each thumbnail pixel is a 4 x 4 block of one
  // index (x / 4 + y / 4) mod 256, except one pixel per block whose index
  // is 4 higher, which moves the mean of every channel by one quarter.
  const uint16_t side = 1024;
  Bytes frame(size_t{side} * side, '\0');
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const uint32_t base = (x / 4 + y / 4) % 252;
      frame[size_t{y} * side + x] = static_cast<char>(base + ((x % 4 == 0 && y % 4 == 0) ? 4 : 0));
    }
  CountingSource source(Til(3, side, side, frame));
  const ThumbnailImage image = MakeThumbnail(source, 256, Colours());
  ASSERT_EQ(image.width, 256u);
  ASSERT_EQ(image.height, 256u);
  for (uint32_t y = 0; y < 256; y += 17)
    for (uint32_t x = 0; x < 256; x += 13) {
      const int base = static_cast<int>((x + y) % 252);
      // The mean of 15 pixels of colour base and one of colour base + 4,
      // channel by channel, rounded half up.
      const std::vector<TRGBQuad> c = Colours();
      auto mean = [&](auto channel) {
        int total = 0;
        for (int k = 0; k < 15; ++k) total += channel(c[base]);
        total += channel(c[base + 4]);
        return (total + 8) / 16;
      };
      EXPECT_EQ(Pixel(image, x, y),
                (std::vector<int>{mean([](TRGBQuad q) { return int{q.red}; }),
                                  mean([](TRGBQuad q) { return int{q.green}; }),
                                  mean([](TRGBQuad q) { return int{q.blue}; })}))
          << x << ", " << y;
    }
  EXPECT_EQ(source.BytesRead(), 6u + size_t{side} * side);
  EXPECT_EQ(source.FurthestByte(), 6u + size_t{side} * side);
}

TEST(Thumbnail, SamplesAFrameTooLargeToReadWhole) {
  // 4100 x 4100 pixels, more than are read whole, into 4: each thumbnail
  // pixel stands for a square of 1025 x 1025 pixels of one index, but for
  // lines of index 255 between the squares, where no sample falls.
  const uint32_t side = 4100, square = side / 4;
  Bytes frame(size_t{side} * side, '\0');
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      frame[size_t{y} * side + x] = x % square == 0 || y % square == 0
                                        ? '\xFF'
                                        : static_cast<char>(10 + x / square + 4 * (y / square));
  CountingSource source(Til(1, side, side, frame));
  const ThumbnailImage image = MakeThumbnail(source, 4, Colours());
  ASSERT_EQ(image.width, 4u);
  ASSERT_EQ(image.height, 4u);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(Pixel(image, x, y), PaletteRgb(static_cast<int>(10 + x + 4 * y))) << x << ", " << y;
  // At most 4 rows for each of the 4 thumbnail rows are read, not the
  // frame's 16,810,000 bytes.
  EXPECT_LE(source.BytesRead(), 6u + 16u * side);
}

TEST(Thumbnail, RefusesWhatUnpackRefusesAndFilesWithoutAPicture) {
  struct Case {
    Bytes til;
    uint32_t size;
    const char* message;
  } cases[] = {
      {Bytes("\x01\x00\x02", 3), 256,
       "TIL data is truncated: the file has 3 bytes, fewer than its 6-byte header"},
      // A first frame that is whole does not excuse the missing second one.
      {Til(2, 4, 4, Bytes(16, '\x01')).substr(0, 22), 256,
       "TIL data is truncated: 2 frames of 4 x 4 need 38 bytes, the file has 22"},
      {Til(1, 4, 4, Bytes(10, '\x01')).substr(0, 16), 256,
       "TIL data is truncated: 1 frame of 4 x 4 needs 22 bytes, the file has 16"},
      {Til(0, 4, 4, Bytes()) + Bytes(16, '\x01'), 256, "The TIL file holds no frames to show"},
      {Til(3, 0, 5, Bytes()), 256, "The frames of the TIL file have no pixels (0 x 5)"},
      {Til(1, 2, 2, Bytes(4, '\x01')), 0, "A thumbnail size must be from 1 to 4096 pixels, not 0"},
      {Til(1, 2, 2, Bytes(4, '\x01')), 4097,
       "A thumbnail size must be from 1 to 4096 pixels, not 4097"},
  };
  for (const Case& c : cases) EXPECT_EQ(RefusalOf(c.til, c.size), c.message) << c.til.size();
  EXPECT_EQ(RefusalOf(Til(1, 2, 2, Bytes(4, '\x01')), 4096), "");
}

TEST(Thumbnail, TakesThePaletteImagesColours) {
  frame_files::ScratchFolder folder;
  const std::string prefix = folder.Name() + "/";
  RealDisk disk;
  const std::vector<frame_files::Colour> colours = frame_files::TestColours();
  frame_files::WriteFile(folder.Path() / "QebPalette.bmp", frame_files::PaletteBmp(colours));
  const std::vector<TRGBQuad> table = ThumbnailColors(disk, prefix);
  ASSERT_EQ(table.size(), 256u);
  for (size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(table[i].red, colours[i].red);
    EXPECT_EQ(table[i].green, colours[i].green);
    EXPECT_EQ(table[i].blue, colours[i].blue);
  }
  frame_files::WriteFile(folder.Path() / "QebPalette.bmp", frame_files::PlainBmp(24));
  try {
    ThumbnailColors(disk, prefix);
    ADD_FAILURE() << "a 24-bit palette image was taken";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("must have 8 bits per pixel"), std::string::npos) << e.Message();
  }
}
