/*
 * Makes the palette images, TIL files and frame images that the tests feed to the program or
 * expect from it, all from fixed formulas so that equal arguments give equal bytes. BMP files are
 * described in BmpFields, laid out by BuildBmp and returned as Bytes. To check frame k, FrameOf
 * cuts its pixels from the TIL bytes, ExpectedFrameBmp wraps them in a BMP, and FrameName gives
 * the file to compare. ScratchFolder gives a test its own folder and removes it afterwards.
 */
#include "tests/test_support_frames.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/test_support_bmp.h"
#include "tests/test_support_bytes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace frame_files {
namespace {

// Bytes of a BMP file's own header, before the info header.
constexpr size_t kFileHeader = 14;

std::vector<TRGBQuad> Quads(const std::vector<Colour>& colours, uint8_t reserved) {
  std::vector<TRGBQuad> quads;
  quads.reserve(colours.size());
  for (const Colour& c : colours) quads.push_back(TRGBQuad{c.blue, c.green, c.red, reserved});
  return quads;
}

Bytes AsBytes(const std::vector<uint8_t>& bytes) { return Bytes(bytes.begin(), bytes.end()); }
}  // namespace

// Each channel takes 256 distinct values, as 73 is odd, and red never equals blue within an entry,
// so swapping those two shows in every entry. Entry 1 is red 1, green 254, blue 73 + 41 = 114.
std::vector<Colour> TestColours() {
  std::vector<Colour> colours(256);
  for (int i = 0; i < 256; ++i)
    colours[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                       static_cast<uint8_t>((i * 73 + 41) & 0xFF)};
  return colours;
}

Bytes PaletteBmp(const std::vector<Colour>& colours, bool core_layout) {
  BmpFields fields;
  fields.width = fields.height = 2;
  // Two rows of two pixels, each padded with two zeros to a multiple of 4 bytes.
  fields.pixels = {0x07, 0x09, 0, 0, 0x0B, 0x0D, 0, 0};
  if (core_layout) {
    // After a core header BuildBmp writes 3 bytes a colour, dropping the reserved byte. With 256
    // colours the file has 14 + 12 + 768 + 8 = 802 bytes, against 14 + 40 + 1024 + 8 = 1086 in the
    // other layout.
    fields.header_size = 12;
    fields.colors = Quads(colours, 0);
  } else {
    fields.size_image = static_cast<uint32_t>(fields.pixels.size());
    fields.x_ppm = fields.y_ppm = 3780;
    fields.colors_used = 256;
    fields.colors_important = 17;
    fields.colors = Quads(colours, 0x5A);
  }
  return AsBytes(BuildBmp(fields));
}

Bytes PlainBmp(uint16_t bit_count) {
  BmpFields fields;
  fields.bit_count = bit_count;
  // One pixel of up to 32 bits fits in 4 bytes, the smallest padded row, so the same data serves
  // those depths.
  fields.pixels = {1, 1, 1, 1};
  fields.size_image = 4;
  if (bit_count <= 8) {
    fields.colors_used = 1u << bit_count;
    for (uint32_t i = 0; i < fields.colors_used; ++i) {
      // Entry 2 is 0x020406: blue 6, green 4, red 2. Only entry 255 carries into the reserved
      // byte, which becomes 1.
      const uint32_t v = i * 0x010203u;
      fields.colors.push_back(TRGBQuad{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                       static_cast<uint8_t>(v >> 16),
                                       static_cast<uint8_t>(v >> 24)});
    }
  }
  return AsBytes(BuildBmp(fields));
}

std::vector<Colour> ColoursOf(const Bytes& bmp) {
  // The table follows the info header, whose size is its own first field: 14 + 40 = 54 for the
  // usual header. Entries are read as 4 bytes, so a core-layout file doesn't fit here, and at()
  // throws if the file ends before 256 entries.
  const size_t table = kFileHeader + GetLe(bmp, kFileHeader, 4);
  std::vector<Colour> colours(256);
  for (size_t i = 0; i < 256; ++i) {
    const size_t at = table + 4 * i;
    colours[i] = {static_cast<uint8_t>(bmp.at(at + 2)), static_cast<uint8_t>(bmp.at(at + 1)),
                  static_cast<uint8_t>(bmp.at(at))};
  }
  return colours;
}

Bytes TilHeaderBytes(uint16_t count, uint16_t width, uint16_t height) {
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
  Bytes b = TilHeaderBytes(count, width, height);
  // size_t{width} keeps the product out of int, which 65535 x 65535 would overflow.
  for (int k = 0; k < count; ++k) b += TilFrame(k, size_t{width} * height);
  return b;
}

Bytes FrameOf(const Bytes& til, int k) {
  const size_t width = GetLe(til, 2, 2);
  const size_t height = GetLe(til, 4, 2);
  // Pixels start after the 6-byte header: frame 2 of a 2 x 3 file is at 6 + 2 * 6 = 18. A file
  // that ends early gives a short frame, or an exception if it ends before the offset.
  return til.substr(6 + static_cast<size_t>(k) * width * height, width * height);
}

Bytes ExpectedFrameBmp(const std::vector<Colour>& colours, int width, int height,
                       const Bytes& frame, bool core_layout) {
  // A frame without pixels is expected as an empty file, with no headers at all.
  if (width == 0 || height == 0) return Bytes();
  BmpFields fields;
  fields.width = width;
  fields.height = height;
  if (core_layout) {
    fields.header_size = 12;
  } else {
    fields.colors_used = 256;
  }
  fields.colors = Quads(colours, 0);
  // The table has exactly 256 entries: missing colours become black, extra ones are cut.
  fields.colors.resize(256, TRGBQuad{0, 0, 0, 0});
  // Bottom-up: the frame's last row is stored first; rows padded with 0.
  const size_t row = (static_cast<size_t>(width) + 3) & ~size_t{3};
  for (int y = height - 1; y >= 0; --y) {
    const auto start = frame.begin() + static_cast<std::ptrdiff_t>(y) * width;
    fields.pixels.insert(fields.pixels.end(), start, start + width);
    fields.pixels.resize(fields.pixels.size() + row - static_cast<size_t>(width), 0);
  }
  if (!core_layout) fields.size_image = static_cast<uint32_t>(fields.pixels.size());
  return AsBytes(BuildBmp(fields));
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Throws so that a missing file can't pass for an empty one, which is what a zero-sized frame
  // expects.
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
  // Directory order is unspecified; sorting lets callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Masks the 16 hex digits after either mark, so names that differ only there compare equal:
// ".quorvel-tmp-0123456789abcdef" becomes ".quorvel-tmp-*". Shorter runs of digits stay as they
// are.
std::string OwnNamesMasked(std::string text) {
  constexpr size_t kDigits = 16;
  for (const std::string mark : {".quorvel-tmp-", ".quorvel-old-"}) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
      const size_t digits = at + mark.size();
      size_t end = digits;
      while (end < text.size() && end - digits < kDigits &&
             std::isxdigit(static_cast<unsigned char>(text[end])))
        ++end;
      if (end - digits == kDigits) text.replace(digits, kDigits, "*");
    }
  }
  return text;
}

std::vector<std::string> FrameEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names = Entries(folder);
  std::erase(names, ".quorvel-origin");
  return names;
}

std::string FrameName(int k) {
  // Pads to at least four digits and never cuts: 7 gives "0007.bmp", 12345 gives "12345.bmp".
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
  // The counter separates folders made by one process within the same clock tick.
  path_ = base / ("quorvel-test-" + std::to_string(process) + "-" + std::to_string(stamp) + "-" +
                  std::to_string(counter++));
  // The folder must exist before canonical, which fails on a missing path.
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
  // The error_code overload reports failure without throwing, which in a destructor would end the
  // test program.
  std::filesystem::remove_all(path_, ignored);
}

#ifdef _WIN32
HeldFile::~HeldFile() {
  if (Valid()) ::CloseHandle(handle_);
}

bool HeldFile::Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

void* OpenAsViewer(const std::string& name) {
  // While the handle is open, others may open the file for reading but not for writing or
  // deleting. The caller has to close it.
  return ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace frame_files
