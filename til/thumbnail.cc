#include "til/thumbnail.h"

#include <algorithm>
#include <memory>

#include "platform/exceptions.h"
#include "til/palette.h"
#include "til/til_format.h"
#include "til/til_source.h"

namespace {
// A reduced frame is read in blocks of whole rows of about this many bytes
// (at least one row), so memory stays within a block and the thumbnail.
constexpr uint64_t kRowBlockBytes = 256 * 1024;
constexpr size_t kColorCount = 256;
// A frame of up to this many pixels is reduced from all of them (16 MiB
// read); a larger one (a TIL frame may have 4 Gi) from samples, so that a
// file manager never waits on a thumbnail.
constexpr uint64_t kAllPixelsAtMost = uint64_t{4096} * 4096;
// At most this many samples a side of a thumbnail pixel, and about this
// many bytes of whole rows read for them (at least one row a thumbnail row).
constexpr uint32_t kSamplesPerSide = 4;
constexpr uint64_t kSampledRowBytes = uint64_t{64} << 20;

// The palette's colours as RGB triples for all 256 indices.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};
std::vector<Rgb> IndexColors(const std::vector<TRGBQuad>& colors) {
  std::vector<Rgb> table(kColorCount);
  for (size_t i = 0; i < std::min(colors.size(), kColorCount); ++i)
    table[i] = Rgb{colors[i].red, colors[i].green, colors[i].blue};
  return table;
}

// A frame no larger than the square: each pixel becomes a block of
// factor x factor thumbnail pixels.
void Enlarge(const uint8_t* frame, uint32_t width, uint32_t height, uint32_t factor,
             const std::vector<Rgb>& table, ThumbnailImage& image) {
  const size_t row_bytes = size_t{image.width} * 3;
  uint8_t* out = image.rgb.data();
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* source = frame + size_t{y} * width;
    uint8_t* first = out;
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb c = table[source[x]];
      for (uint32_t k = 0; k < factor; ++k) {
        *out++ = c.r;
        *out++ = c.g;
        *out++ = c.b;
      }
    }
    for (uint32_t k = 1; k < factor; ++k, out += row_bytes)
      std::copy(first, first + row_bytes, out);
  }
}

// The thumbnail pixel (of `out` along a side) whose span, 1 / out of the
// frame's side, holds the centre of source pixel `at` (of `in`). Since
// in >= out each span is at least a source pixel wide and holds a centre.
uint32_t Under(uint32_t at, uint32_t in, uint32_t out) {
  return static_cast<uint32_t>((2 * uint64_t{at} + 1) * out / (2 * uint64_t{in}));
}

// A frame larger than the square: each thumbnail pixel is the mean of the
// source pixels whose centres lie under it. The rows are read a block at a
// time and summed into one row of totals.
void Reduce(const TilSource& source, uint32_t width, uint32_t height, const std::vector<Rgb>& table,
            ThumbnailImage& image) {
  const uint32_t tw = image.width, th = image.height;
  std::vector<uint32_t> column_of(width);
  std::vector<uint32_t> columns_in(tw, 0);
  for (uint32_t x = 0; x < width; ++x) {
    column_of[x] = Under(x, width, tw);
    ++columns_in[column_of[x]];
  }
  std::vector<uint64_t> totals(size_t{tw} * 3, 0);
  const uint64_t rows_per_block = std::max<uint64_t>(1, kRowBlockBytes / width);
  std::vector<uint8_t> block(
      static_cast<size_t>(std::min<uint64_t>(rows_per_block, height) * width));

  uint32_t rows_summed = 0;
  for (uint32_t y = 0; y < height;) {
    const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(rows_per_block, height - y));
    source.ReadAt(block.data(), size_t{rows} * width, kTilHeaderSize + uint64_t{y} * width);
    for (uint32_t r = 0; r < rows; ++r, ++y) {
      const uint8_t* line = block.data() + size_t{r} * width;
      for (uint32_t x = 0; x < width; ++x) {
        const Rgb c = table[line[x]];
        uint64_t* t = &totals[size_t{column_of[x]} * 3];
        t[0] += c.r;
        t[1] += c.g;
        t[2] += c.b;
      }
      ++rows_summed;
      const uint32_t out_row = Under(y, height, th);
      if (y + 1 < height && Under(y + 1, height, th) == out_row) continue;
      // The last source row of thumbnail row out_row: its means, rounded.
      uint8_t* out = image.rgb.data() + size_t{out_row} * tw * 3;
      for (uint32_t i = 0; i < tw; ++i) {
        const uint64_t count = uint64_t{columns_in[i]} * rows_summed;
        for (int k = 0; k < 3; ++k) {
          uint64_t& t = totals[size_t{i} * 3 + k];
          *out++ = static_cast<uint8_t>((t + count / 2) / count);
          t = 0;
        }
      }
      rows_summed = 0;
    }
  }
}

// The `samples` source positions, of `in` along a side, spread evenly over
// the span under thumbnail pixel `at` (of `out`): the centres of equal parts
// of it, fewer where the span is narrower.
std::vector<uint32_t> SamplesUnder(uint32_t at, uint32_t in, uint32_t out, uint32_t samples) {
  const uint64_t first = uint64_t{at} * in / out, end = (uint64_t{at} + 1) * in / out;
  const uint64_t span = std::max<uint64_t>(1, end - first);
  const uint64_t count = std::min<uint64_t>(samples, span);
  std::vector<uint32_t> positions;
  for (uint64_t k = 0; k < count; ++k)
    positions.push_back(static_cast<uint32_t>(first + (2 * k + 1) * span / (2 * count)));
  return positions;
}

// A frame too large to read whole for its thumbnail: each thumbnail pixel
// is the mean of up to kSamplesPerSide x kSamplesPerSide source pixels
// spread over the pixels under it, from whole rows read one at a time.
void Sample(const TilSource& source, uint32_t width, uint32_t height, const std::vector<Rgb>& table,
            ThumbnailImage& image) {
  const uint32_t tw = image.width, th = image.height;
  const uint32_t rows_each = static_cast<uint32_t>(
      std::clamp<uint64_t>(kSampledRowBytes / (uint64_t{th} * width), 1, kSamplesPerSide));
  std::vector<std::vector<uint32_t>> columns(tw);
  for (uint32_t i = 0; i < tw; ++i) columns[i] = SamplesUnder(i, width, tw, kSamplesPerSide);
  std::vector<uint8_t> row(width);
  std::vector<uint64_t> totals(size_t{tw} * 3);
  uint8_t* out = image.rgb.data();
  for (uint32_t j = 0; j < th; ++j) {
    std::fill(totals.begin(), totals.end(), 0);
    const std::vector<uint32_t> rows = SamplesUnder(j, height, th, rows_each);
    for (const uint32_t y : rows) {
      source.ReadAt(row.data(), row.size(), kTilHeaderSize + uint64_t{y} * width);
      for (uint32_t i = 0; i < tw; ++i) {
        uint64_t* t = &totals[size_t{i} * 3];
        for (const uint32_t x : columns[i]) {
          const Rgb c = table[row[x]];
          t[0] += c.r;
          t[1] += c.g;
          t[2] += c.b;
        }
      }
    }
    for (uint32_t i = 0; i < tw; ++i) {
      const uint64_t count = uint64_t{columns[i].size()} * rows.size();
      for (int k = 0; k < 3; ++k)
        *out++ = static_cast<uint8_t>((totals[size_t{i} * 3 + k] + count / 2) / count);
    }
  }
}
}  // namespace

ThumbnailSize FitThumbnail(uint32_t width, uint32_t height, uint32_t size) {
  if (width <= size && height <= size) {
    const uint32_t factor = std::min(size / width, size / height);
    return {width * factor, height * factor};
  }
  // Rounded to the nearest pixel, never below one.
  auto scaled = [size](uint32_t side, uint32_t longest) {
    return std::max<uint32_t>(
        1, static_cast<uint32_t>((uint64_t{side} * size + longest / 2) / longest));
  };
  if (width >= height) return {size, scaled(height, width)};
  return {scaled(width, height), size};
}

ThumbnailImage MakeThumbnail(const TilSource& source, uint32_t size,
                             const std::vector<TRGBQuad>& colors) {
  if (size == 0 || size > kMaxThumbnailSize)
    throw Exception("A thumbnail size must be from 1 to " + std::to_string(kMaxThumbnailSize) +
                    " pixels, not " + std::to_string(size));
  const TilHeader header = ReadSourceHeader(source);
  CheckTilForUnpack(header, source.Size());
  if (header.FrameCount == 0) throw Exception("The TIL file holds no frames to show");
  const uint32_t width = header.FrameWidth, height = header.FrameHeight;
  if (width == 0 || height == 0)
    throw Exception("The frames of the TIL file have no pixels (" +
                    FrameSizeText(static_cast<int>(width), static_cast<int>(height)) + ")");

  const std::vector<Rgb> table = IndexColors(colors);
  const ThumbnailSize fit = FitThumbnail(width, height, size);
  ThumbnailImage image;
  image.width = fit.width;
  image.height = fit.height;
  image.rgb.resize(size_t{fit.width} * fit.height * 3);
  if (width <= size && height <= size) {
    // At most size x size bytes: the frame is read at once.
    std::vector<uint8_t> frame(size_t{width} * height);
    source.ReadAt(frame.data(), frame.size(), kTilHeaderSize);
    Enlarge(frame.data(), width, height, fit.width / width, table, image);
  } else if (uint64_t{width} * height <= kAllPixelsAtMost) {
    Reduce(source, width, height, table, image);
  } else {
    Sample(source, width, height, table, image);
  }
  return image;
}

std::vector<TRGBQuad> ThumbnailColors(Disk& disk, const std::string& folder) {
  // Every index of a frame needs a colour: the table of an 8-bit image.
  const std::unique_ptr<TBitmap> palette =
      LoadPaletteImageFrom(disk, folder, TPaletteRule::kExactly8Bits);
  return palette->Format().colors;
}
