// What the two reference writers share: the frame file's layout as they
// write it, the TIL header's size, little-endian fields and the way out on
// an error. They stand apart from the program, so that they measure the
// plain way to do its work.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reference {

// Frame file, Windows layout: 14-byte file header, 40-byte info header,
// 256 x 4-byte colour table, then H rows of R = (W + 3) & ~3 bytes, bottom
// row first.
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kColourCount = 256;
constexpr uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize + kColourCount * 4;  // 1078
// TIL file: u16 FrameCount, u16 FrameWidth, u16 FrameHeight, then the frames.
constexpr size_t kTilHeaderSize = 6;

// The name of the program, for its error lines.
extern const char* const kProgramName;

[[noreturn]] inline void Die(const char* what, const char* name) {
  std::fprintf(stderr, "%s: %s: %s: %s\n", kProgramName, what, name,
               errno ? std::strerror(errno) : "bad data");
  std::exit(1);
}
[[noreturn]] inline void DieData(const char* what, const char* name) {
  errno = 0;
  Die(what, name);
}

inline uint32_t U16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// The command line both writers take: the palette, then "unpack FILE.til" or
// "preview IN_FOLDER [OUT_FOLDER]".
template <class Header>
int RunWriter(int argc, char** argv, Header (*from_palette)(const char*),
              int (*unpack)(const Header&, const char*),
              int (*preview)(const Header&, const char*, const char*)) {
  if (argc >= 4 && std::strcmp(argv[2], "unpack") == 0) return unpack(from_palette(argv[1]), argv[3]);
  if (argc >= 4 && std::strcmp(argv[2], "preview") == 0)
    return preview(from_palette(argv[1]), argv[3], argc >= 5 ? argv[4] : nullptr);
  std::fprintf(stderr,
               "usage: %s PALETTE.bmp unpack FILE.til\n"
               "       %s PALETTE.bmp preview IN_FOLDER [OUT_FOLDER]\n",
               kProgramName, kProgramName);
  return 2;
}

}  // namespace reference
