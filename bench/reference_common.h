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

}  // namespace reference
