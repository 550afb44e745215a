// What the two reference writers share: the frame file's layout and its
// header built from the palette image, the TIL header's size, little-endian
// fields, reading and writing whole files and the way out on an error. They stand apart from the
// program, so that they measure the plain way to do its work.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Reads exactly n bytes at offset.
inline void ReadAt(int fd, uint8_t* to, size_t n, uint64_t offset, const char* name) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, to + done, n - done, static_cast<off_t>(offset + done));
    if (got <= 0) Die("read", name);
    done += static_cast<size_t>(got);
  }
}

// The frame file's first 1078 bytes, whose colour table comes from the
// palette image; the size fields are filled per TIL file.
struct Header {
  uint8_t bytes[kPixelOffset];

  // Frames of width x height, stored in rows of `stride` bytes.
  void SetFrameSize(uint32_t width, uint32_t height, size_t stride) {
    const size_t stored = stride * height;
    Put32(bytes + 2, static_cast<uint32_t>(kPixelOffset + stored));
    Put32(bytes + 18, width);
    Put32(bytes + 22, height);
    Put32(bytes + 34, static_cast<uint32_t>(stored));
  }
};

inline Header HeaderFromPalette(const char* palette_name) {
  const int fd = ::open(palette_name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("open", palette_name);
  struct stat st;
  if (::fstat(fd, &st) != 0) Die("stat", palette_name);
  std::vector<uint8_t> pal(static_cast<size_t>(st.st_size));
  ReadAt(fd, pal.data(), pal.size(), 0, palette_name);
  ::close(fd);
  if (pal.size() < kFileHeaderSize + kInfoHeaderSize || pal[0] != 'B' || pal[1] != 'M')
    DieData("not a BMP file", palette_name);
  const uint32_t info_size = U32(&pal[14]);
  const uint32_t bit_count = U16(&pal[28]);
  const uint32_t clr_used = U32(&pal[46]);
  const size_t table = kFileHeaderSize + size_t{info_size};
  if (info_size < kInfoHeaderSize || bit_count != 8 || (clr_used != 0 && clr_used != 256) ||
      pal.size() < table + kColourCount * 4)
    DieData("not an 8-bit Windows-layout palette of 256 colours", palette_name);
  Header h{};
  uint8_t* p = h.bytes;
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 10, kPixelOffset);
  Put32(p + 14, kInfoHeaderSize);
  Put16(p + 26, 1);  // planes
  Put16(p + 28, 8);  // bits per pixel
  Put32(p + 46, kColourCount);
  for (uint32_t i = 0; i < kColourCount; ++i) {
    std::memcpy(p + 54 + 4 * i, &pal[table + 4 * i], 3);
    p[54 + 4 * i + 3] = 0;
  }
  return h;
}

// Creates the file and writes every byte of the pieces, at most IOV_MAX at a
// time; a short writev is continued.
inline void WriteFile(const char* name, iovec* iov, size_t count) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Die("create", name);
  while (count) {
    const ssize_t n = ::writev(fd, iov, static_cast<int>(std::min<size_t>(count, IOV_MAX)));
    if (n <= 0) Die("write", name);
    auto done = static_cast<size_t>(n);
    while (count && done >= iov->iov_len) done -= iov++->iov_len, --count;
    if (count) iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + done, iov->iov_len -= done;
  }
  ::close(fd);
}

// The command line both writers take: the palette, then "unpack FILE.til" or
// "preview IN_FOLDER [OUT_FOLDER]".
template <class Header>
int RunWriter(int argc, char** argv, Header (*from_palette)(const char*),
              int (*unpack)(const Header&, const char*),
              int (*preview)(const Header&, const char*, const char*)) {
  if (argc >= 4 && std::strcmp(argv[2], "unpack") == 0)
    return unpack(from_palette(argv[1]), argv[3]);
  if (argc >= 4 && std::strcmp(argv[2], "preview") == 0)
    return preview(from_palette(argv[1]), argv[3], argc >= 5 ? argv[4] : nullptr);
  std::fprintf(stderr,
               "usage: %s PALETTE.bmp unpack FILE.til\n"
               "       %s PALETTE.bmp preview IN_FOLDER [OUT_FOLDER]\n",
               kProgramName, kProgramName);
  return 2;
}

}  // namespace reference
