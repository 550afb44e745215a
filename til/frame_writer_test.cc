// Rows spread in place: a frame read to the start of its padded buffer
// becomes padded rows, each row whole, every pad zero, whatever the buffer
// held before.
#include "til/frame_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(SpreadRows, EveryRowLandsWholeWithZeroPads) {
  const struct {
    uint32_t width, height;
    size_t stride;
  } cases[] = {
      {1, 1, 4},   // one pixel, three pad bytes
      {5, 3, 8},   // rows overlap the rows they move to
      {3, 7, 4},   // one pad byte, many rows
      {4, 3, 4},   // no pads: the rows stay where they are
      {9, 1, 12},  // one row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    FrameLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    layout.frame_size = uint64_t{c.width} * c.height;
    layout.stride = c.stride;
    layout.empty = false;
    std::vector<uint8_t> frame(static_cast<size_t>(layout.frame_size));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 1);
    // The buffer as a worker keeps it: left over from an earlier frame.
    std::vector<uint8_t> buffer(static_cast<size_t>(layout.StoredSize()), 0xEE);
    std::copy(frame.begin(), frame.end(), buffer.begin());
    SpreadRows(buffer.data(), layout);
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < c.height; ++y) {
      expected.insert(expected.end(), frame.begin() + y * c.width,
                      frame.begin() + (y + 1) * c.width);
      expected.resize(expected.size() + c.stride - c.width, 0);
    }
    EXPECT_EQ(buffer, expected);
  }
}

}  // namespace
