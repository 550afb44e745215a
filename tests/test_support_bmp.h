// Builds BMP files byte by byte, and moves bytes between memory, streams and
// files, for the bitmap reader, writer and loader tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/streams.h"
#include "tests/test_support_bytes.h"

// A memory stream that counts the bytes it delivers: shows how much of a
// file the loader read.
class CountingStream : public TMemoryStream {
 public:
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t n = TMemoryStream::Read(buffer, count);
    delivered += n;
    return n;
  }
  int64_t delivered = 0;
};

// Every field of a BMP file; off_bits and the table follow from the rest.
struct BmpFields {
  char type[2] = {'B', 'M'};
  uint32_t file_size = 0;  // 0: the real length
  uint32_t off_bits = 0;   // 0: where the pixels really start
  uint32_t header_size = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t planes = 1;
  uint16_t bit_count = 8;
  uint32_t compression = BI_RGB;
  uint32_t size_image = 0;
  int32_t x_ppm = 0, y_ppm = 0;
  uint32_t colors_used = 0;
  uint32_t colors_important = 0;
  // Inside a header of 52 bytes or more, else after the header when given.
  std::vector<uint32_t> masks;
  std::vector<TRGBQuad> colors;  // written as given, 3 bytes each after a core header
  std::vector<uint8_t> pixels;   // the stored pixel bytes
};

inline std::vector<uint8_t> BuildBmp(const BmpFields& s) {
  std::vector<uint8_t> h;  // info header
  PutLe(h, s.header_size, 4);
  if (s.header_size == 12) {
    PutLe(h, static_cast<uint16_t>(s.width), 2);
    PutLe(h, static_cast<uint16_t>(s.height), 2);
    PutLe(h, s.planes, 2);
    PutLe(h, s.bit_count, 2);
  } else {
    PutLe(h, static_cast<uint32_t>(s.width), 4);
    PutLe(h, static_cast<uint32_t>(s.height), 4);
    PutLe(h, s.planes, 2);
    PutLe(h, s.bit_count, 2);
    PutLe(h, s.compression, 4);
    PutLe(h, s.size_image, 4);
    PutLe(h, static_cast<uint32_t>(s.x_ppm), 4);
    PutLe(h, static_cast<uint32_t>(s.y_ppm), 4);
    PutLe(h, s.colors_used, 4);
    PutLe(h, s.colors_important, 4);
    if (s.header_size >= 52)
      for (size_t i = 0; i < 3; ++i) PutLe(h, i < s.masks.size() ? s.masks[i] : 0, 4);
    h.resize(s.header_size, 0);
    if (s.header_size < 52)
      for (uint32_t m : s.masks) PutLe(h, m, 4);
  }
  for (const TRGBQuad& c : s.colors) {
    h.insert(h.end(), {c.blue, c.green, c.red});
    if (s.header_size != 12) h.push_back(c.reserved);
  }
  std::vector<uint8_t> file = {static_cast<uint8_t>(s.type[0]), static_cast<uint8_t>(s.type[1])};
  const uint64_t off_bits = s.off_bits ? s.off_bits : 14 + h.size();
  const uint64_t size = s.file_size ? s.file_size : 14 + h.size() + s.pixels.size();
  PutLe(file, size, 4);
  PutLe(file, 0, 4);
  PutLe(file, off_bits, 4);
  file.insert(file.end(), h.begin(), h.end());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

// A palette of 256 distinct colours: entry i is (blue i, green 255 - i, red i ^ 0x5A).
inline std::vector<TRGBQuad> DistinctColors(int count = 256, uint8_t reserved = 0) {
  std::vector<TRGBQuad> colors;
  colors.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i)
    colors.push_back(TRGBQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                              static_cast<uint8_t>(i ^ 0x5A), reserved});
  return colors;
}

// Up to count bytes read from the stream's position, as a string.
inline std::string ReadString(TStream& s, int32_t count) {
  std::string out(static_cast<size_t>(count > 0 ? count : 0), '\0');
  const int32_t got = s.Read(out.data(), count);
  EXPECT_GE(got, 0);
  out.resize(static_cast<size_t>(got > 0 ? got : 0));
  return out;
}

inline void FillStream(TMemoryStream& stream, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
}

inline std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}
