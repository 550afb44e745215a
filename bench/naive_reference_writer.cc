// The naive reference: the plain way to write the same frame files, kept
// beside the streamed reference writer to show what streaming gains. One
// read of each whole TIL file into fresh memory; per frame a copy of the rows
// into a padded block, then one open, one gathered write of header + colour
// table + pixel rows, one close. One thread.
//
//   quorvel_naive_reference_writer PALETTE.bmp unpack FILE.til
//       frames of FILE.til -> FILE.til.cadres/0000.bmp, 0001.bmp, ...
//   quorvel_naive_reference_writer PALETTE.bmp preview IN_FOLDER [OUT_FOLDER]
//       first frame of every IN_FOLDER/*.til -> OUT_FOLDER/NAME.til.bmp,
//       OUT_FOLDER defaulting to IN_FOLDER/Til Preview
//
// The palette image is taken to have the Windows layout (info header of 40
// bytes or more) with 256 colours, which is what the benchmarks generate.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reference_common.h"

using namespace reference;

const char* const reference::kProgramName = "quorvel_naive_reference_writer";

namespace {

// A whole file in one malloc'd block, read with one read call.
struct Bytes {
  uint8_t* data = nullptr;
  size_t size = 0;
};

Bytes ReadWhole(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("open", name);
  struct stat st;
  if (::fstat(fd, &st) != 0) Die("stat", name);
  Bytes b;
  b.size = static_cast<size_t>(st.st_size);
  b.data = static_cast<uint8_t*>(std::malloc(b.size ? b.size : 1));
  if (!b.data) Die("malloc", name);
  size_t done = 0;
  while (done < b.size) {
    const ssize_t n = ::read(fd, b.data + done, b.size - done);
    if (n <= 0) Die("read", name);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return b;
}

// One TIL file's frames, walked from its loaded bytes into one padded,
// bottom-up pixel block that every frame file of it is written from.
struct FrameWalker {
  Header header;
  Bytes til;
  uint32_t count = 0, width = 0, height = 0;
  size_t stride = 0, block = 0;
  uint8_t* pixels = nullptr;

  FrameWalker(const Header& h, const char* til_name) : header(h), til(ReadWhole(til_name)) {
    if (til.size < kTilHeaderSize) DieData("short TIL file", til_name);
    count = U16(til.data);
    width = U16(til.data + 2);
    height = U16(til.data + 4);
    stride = (size_t{width} + 3) & ~size_t{3};
    block = stride * height;
    header.SetFrameSize(width, height, stride);
    pixels = static_cast<uint8_t*>(std::calloc(block ? block : 1, 1));
    if (!pixels) Die("calloc", til_name);
  }
  ~FrameWalker() {
    std::free(pixels);
    std::free(til.data);
  }
  FrameWalker(const FrameWalker&) = delete;
  FrameWalker& operator=(const FrameWalker&) = delete;

  // Dies unless the loaded bytes hold the first `frames` frames.
  void RequireFrames(const char* til_name, uint32_t frames) const {
    const size_t frame = size_t{width} * height;
    if (til.size - kTilHeaderSize < frame * frames) DieData("short TIL file", til_name);
  }

  void Write(uint32_t k, const char* name) {
    const size_t frame = size_t{width} * height;
    const uint8_t* src = til.data + kTilHeaderSize + frame * k;
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(pixels + (height - 1 - y) * stride, src + size_t{y} * width, width);
    iovec iov[2] = {{header.bytes, kPixelOffset}, {pixels, block}};
    WriteFile(name, iov, width && height ? 2 : 0);
  }
};

int Unpack(const Header& h, const char* til_name) {
  FrameWalker walker(h, til_name);
  walker.RequireFrames(til_name, walker.count);
  const size_t len = std::strlen(til_name);
  char* name = static_cast<char*>(std::malloc(len + 32));
  if (!name) Die("malloc", til_name);
  std::memcpy(name, til_name, len);
  std::memcpy(name + len, ".cadres", 8);
  if (::mkdir(name, 0777) != 0 && errno != EEXIST) Die("mkdir", name);
  for (uint32_t k = 0; k < walker.count; ++k) {
    std::snprintf(name + len + 7, 25, "/%04u.bmp", k);
    walker.Write(k, name);
  }
  std::free(name);
  return 0;
}

int Preview(const Header& h, const char* in_folder, const char* out_arg) {
  char out[4096], in_name[4096], out_name[8192];
  if (out_arg)
    std::snprintf(out, sizeof out, "%s", out_arg);
  else
    std::snprintf(out, sizeof out, "%s/Til Preview", in_folder);
  if (::mkdir(out, 0777) != 0 && errno != EEXIST) Die("mkdir", out);
  DIR* dir = ::opendir(in_folder);
  if (!dir) Die("opendir", in_folder);
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    if (::fnmatch("*.til", e->d_name, 0) != 0) continue;
    std::snprintf(in_name, sizeof in_name, "%s/%s", in_folder, e->d_name);
    std::snprintf(out_name, sizeof out_name, "%s/%s.bmp", out, e->d_name);
    FrameWalker walker(h, in_name);
    walker.RequireFrames(in_name, 1);
    walker.Write(0, out_name);
  }
  ::closedir(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return reference::RunWriter(argc, argv, HeaderFromPalette, Unpack, Preview);
}
