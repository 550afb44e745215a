#include "tests/test_support_frames.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/test_support_bytes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace frame_files {
namespace {

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kCoreHeader = 12;

// The 14-byte file header of a file whose pixels start at off_bits.
Bytes FileHeader(uint32_t off_bits, uint32_t pixel_bytes) {
  Bytes b = "BM";
  PutLe(b, off_bits + pixel_bytes, 4);
  PutLe(b, 0, 4);
  PutLe(b, off_bits, 4);
  return b;
}

// File header, then a 40-byte info header.
Bytes Headers(uint32_t off_bits, uint32_t pixel_bytes, int32_t width, int32_t height,
              uint16_t bits, uint32_t clr_used, uint32_t clr_important, int32_t pels) {
  Bytes b = FileHeader(off_bits, pixel_bytes);
  PutLe(b, kInfoHeader, 4);
  PutLe(b, static_cast<uint32_t>(width), 4);
  PutLe(b, static_cast<uint32_t>(height), 4);
  PutLe(b, 1, 2);
  PutLe(b, bits, 2);
  PutLe(b, 0, 4);  // BI_RGB
  PutLe(b, pixel_bytes, 4);
  PutLe(b, static_cast<uint32_t>(pels), 4);
  PutLe(b, static_cast<uint32_t>(pels), 4);
  PutLe(b, clr_used, 4);
  PutLe(b, clr_important, 4);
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
    PutLe(b, off_bits + static_cast<uint32_t>(pixels.size()), 4);
    PutLe(b, 0, 4);
    PutLe(b, off_bits, 4);
    PutLe(b, kCoreHeader, 4);
    PutLe(b, 2, 2);
    PutLe(b, 2, 2);
    PutLe(b, 1, 2);
    PutLe(b, 8, 2);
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
  for (uint32_t i = 0; i < colours; ++i) PutLe(b, i * 0x010203u, 4);
  return b + Bytes(4, '\x01');
}

std::vector<Colour> ColoursOf(const Bytes& bmp) {
  const size_t table = kFileHeader + GetLe(bmp, kFileHeader, 4);
  std::vector<Colour> colours(256);
  for (size_t i = 0; i < 256; ++i) {
    const size_t at = table + 4 * i;
    colours[i] = {static_cast<uint8_t>(bmp.at(at + 2)), static_cast<uint8_t>(bmp.at(at + 1)),
                  static_cast<uint8_t>(bmp.at(at))};
  }
  return colours;
}

Bytes TilHeader(uint16_t count, uint16_t width, uint16_t height) {
  Bytes b;
  PutLe(b, count, 2);
  PutLe(b, width, 2);
  PutLe(b, height, 2);
  return b;
}

Bytes TilFrame(int k, size_t size) {
  Bytes frame(size, '\0');
  for (size_t i = 0; i < size; ++i)
    frame[i] = static_cast<char>((static_cast<size_t>(k) * 37 + i * 11 + 5) & 0xFF);
  return frame;
}

Bytes TilFile(uint16_t count, uint16_t width, uint16_t height) {
  Bytes b = TilHeader(count, width, height);
  for (int k = 0; k < count; ++k) b += TilFrame(k, size_t{width} * height);
  return b;
}

Bytes FrameOf(const Bytes& til, int k) {
  const size_t width = GetLe(til, 2, 2);
  const size_t height = GetLe(til, 4, 2);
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
    PutLe(b, kCoreHeader, 4);
    PutLe(b, static_cast<uint32_t>(width), 2);
    PutLe(b, static_cast<uint32_t>(height), 2);
    PutLe(b, 1, 2);
    PutLe(b, 8, 2);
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
  // The process too: the suite runs in several processes at once.
#ifdef _WIN32
  const unsigned long process = ::GetCurrentProcessId();
#else
  const long process = ::getpid();
#endif
  path_ = base / ("quorvel-test-" + std::to_string(process) + "-" + std::to_string(stamp) + "-" +
                  std::to_string(counter++));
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

#ifdef _WIN32
HeldFile::~HeldFile() {
  if (Valid()) ::CloseHandle(handle_);
}

bool HeldFile::Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

void* OpenAsViewer(const std::string& name) {
  return ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace frame_files
