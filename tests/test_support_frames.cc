#include "tests/test_support_frames.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace frame_files {
namespace {

void PutU16(Bytes& b, uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void PutU32(Bytes& b, uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}
uint32_t U32At(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kCoreHeader = 12;

// The 14-byte file header of a file whose pixels start at off_bits.
Bytes FileHeader(uint32_t off_bits, uint32_t pixel_bytes) {
  Bytes b = "BM";
  PutU32(b, off_bits + pixel_bytes);
  PutU32(b, 0);
  PutU32(b, off_bits);
  return b;
}

// File header, then a 40-byte info header.
Bytes Headers(uint32_t off_bits, uint32_t pixel_bytes, int32_t width, int32_t height,
              uint16_t bits, uint32_t clr_used, uint32_t clr_important, int32_t pels) {
  Bytes b = FileHeader(off_bits, pixel_bytes);
  PutU32(b, kInfoHeader);
  PutU32(b, static_cast<uint32_t>(width));
  PutU32(b, static_cast<uint32_t>(height));
  PutU16(b, 1);
  PutU16(b, bits);
  PutU32(b, 0);  // BI_RGB
  PutU32(b, pixel_bytes);
  PutU32(b, static_cast<uint32_t>(pels));
  PutU32(b, static_cast<uint32_t>(pels));
  PutU32(b, clr_used);
  PutU32(b, clr_important);
  return b;
}
}  // namespace

std::vector<Colour> TestColours() {
  std::vector<Colour> colours(256);
  for (int i = 0; i < 256; ++i)
    colours[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                       static_cast<uint8_t>((i * 73 + 41) & 0xFF)};
  return colours;
}

Bytes PaletteBmp(const std::vector<Colour>& colours, bool core_layout) {
  const Bytes pixels = {'\x07', '\x09', '\0', '\0', '\x0B', '\x0D', '\0', '\0'};  // 2 x 2
  if (core_layout) {
    const uint32_t off_bits = kFileHeader + kCoreHeader + 3 * 256;
    Bytes b = "BM";
    PutU32(b, off_bits + static_cast<uint32_t>(pixels.size()));
    PutU32(b, 0);
    PutU32(b, off_bits);
    PutU32(b, kCoreHeader);
    PutU16(b, 2);
    PutU16(b, 2);
    PutU16(b, 1);
    PutU16(b, 8);
    for (const Colour& c : colours) b += {static_cast<char>(c.blue), static_cast<char>(c.green),
                                          static_cast<char>(c.red)};
    return b + pixels;
  }
  const uint32_t off_bits = kFileHeader + kInfoHeader + 4 * 256;
  Bytes b = Headers(off_bits, static_cast<uint32_t>(pixels.size()), 2, 2, 8, 256, 17, 3780);
  for (const Colour& c : colours)
    b += {static_cast<char>(c.blue), static_cast<char>(c.green), static_cast<char>(c.red), '\x5A'};
  return b + pixels;
}

Bytes PlainBmp(uint16_t bit_count) {
  const uint32_t colours = bit_count <= 8 ? 1u << bit_count : 0;
  const uint32_t off_bits = kFileHeader + kInfoHeader + 4 * colours;
  Bytes b = Headers(off_bits, 4, 1, 1, bit_count, colours, 0, 0);
  for (uint32_t i = 0; i < colours; ++i) PutU32(b, i * 0x010203u);
  return b + Bytes(4, '\x01');
}

std::vector<Colour> ColoursOf(const Bytes& bmp) {
  const size_t table = kFileHeader + U32At(bmp, kFileHeader);
  std::vector<Colour> colours(256);
  for (size_t i = 0; i < 256; ++i) {
    const size_t at = table + 4 * i;
    colours[i] = {static_cast<uint8_t>(bmp.at(at + 2)), static_cast<uint8_t>(bmp.at(at + 1)),
                  static_cast<uint8_t>(bmp.at(at))};
  }
  return colours;
}

Bytes TilFile(uint16_t count, uint16_t width, uint16_t height) {
  Bytes b;
  PutU16(b, count);
  PutU16(b, width);
  PutU16(b, height);
  const size_t frame = size_t{width} * height;
  for (size_t k = 0; k < count; ++k)
    for (size_t i = 0; i < frame; ++i) b += static_cast<char>((k * 37 + i * 11 + 5) & 0xFF);
  return b;
}

Bytes FrameOf(const Bytes& til, int k) {
  const size_t width = static_cast<uint8_t>(til[2]) | static_cast<uint8_t>(til[3]) << 8;
  const size_t height = static_cast<uint8_t>(til[4]) | static_cast<uint8_t>(til[5]) << 8;
  return til.substr(6 + static_cast<size_t>(k) * width * height, width * height);
}

Bytes ExpectedFrameBmp(const std::vector<Colour>& colours, int width, int height,
                       const Bytes& frame, bool core_layout) {
  if (width == 0 || height == 0) return Bytes();
  const size_t row = (static_cast<size_t>(width) + 3) & ~size_t{3};
  const uint32_t pixel_bytes = static_cast<uint32_t>(row * static_cast<size_t>(height));
  Bytes b;
  if (core_layout) {
    b = FileHeader(kFileHeader + kCoreHeader + 3 * 256, pixel_bytes);
    PutU32(b, kCoreHeader);
    PutU16(b, static_cast<uint32_t>(width));
    PutU16(b, static_cast<uint32_t>(height));
    PutU16(b, 1);
    PutU16(b, 8);
    for (const Colour& c : colours) b += {static_cast<char>(c.blue), static_cast<char>(c.green),
                                          static_cast<char>(c.red)};
  } else {
    b = Headers(kFileHeader + kInfoHeader + 4 * 256, pixel_bytes, width, height, 8, 256, 0, 0);
    for (const Colour& c : colours)
      b += {static_cast<char>(c.blue), static_cast<char>(c.green), static_cast<char>(c.red), '\0'};
  }
  // Bottom-up: the frame's last row is stored first; rows padded with 0.
  for (int y = height - 1; y >= 0; --y) {
    Bytes line = frame.substr(static_cast<size_t>(y) * static_cast<size_t>(width),
                              static_cast<size_t>(width));
    line.resize(row, '\0');
    b += line;
  }
  return b;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string FrameName(int k) {
  std::string digits = std::to_string(k);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits + ".bmp";
}

ScratchFolder::ScratchFolder() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  path_ = base / ("quorvel-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
#ifndef _WIN32
  // The program names files by their resolved paths (its own folder comes
  // from /proc/self/exe), so the tests do too.
  path_ = std::filesystem::canonical(path_);
#else
  path_ = std::filesystem::absolute(path_);
#endif
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace frame_files
