// The floor for the program's timings: the least work that writes the same
// frame files at the limit of the machine. Each TIL file is read in blocks
// of whole frames (about 256 KiB, at least one frame) into a buffer reused
// for the whole run; per frame file one open, one gathered write of
// header + colour table + the rows straight from the block, bottom row
// first (through a padded copy when rows need padding), one close. W
// workers take blocks (in preview, files) in turn: QUORVEL_WORKERS, or the
// number of cores, at most 8. No streams, no bitmap object, no checks
// beyond what keeps reads in bounds.
//
//   quorvel_reference_writer PALETTE.bmp unpack FILE.til
//       frames of FILE.til -> FILE.til.cadres/0000.bmp, 0001.bmp, ...
//   quorvel_reference_writer PALETTE.bmp preview IN_FOLDER [OUT_FOLDER]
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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "reference_common.h"

using namespace reference;

const char* const reference::kProgramName = "quorvel_reference_writer";

namespace {

constexpr size_t kBlockBytes = 256 * 1024;

int Workers() {
  if (const char* v = std::getenv("QUORVEL_WORKERS")) return std::clamp(std::atoi(v), 1, 8);
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// One TIL file: its header, the frame file header built from it, and the
// sizes every worker needs.
struct Til {
  const char* name;
  int fd;
  Header header;
  uint32_t count = 0, width = 0, height = 0;
  size_t frame = 0, stride = 0, stored = 0;

  Til(const Header& h, const char* til_name, uint32_t frames_needed) : name(til_name), header(h) {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) Die("open", name);
    struct stat st;
    if (::fstat(fd, &st) != 0) Die("stat", name);
    if (static_cast<uint64_t>(st.st_size) < kTilHeaderSize) DieData("short TIL file", name);
    uint8_t head[kTilHeaderSize];
    ReadAt(fd, head, kTilHeaderSize, 0, name);
    count = U16(head);
    width = U16(head + 2);
    height = U16(head + 4);
    frame = size_t{width} * height;
    stride = (size_t{width} + 3) & ~size_t{3};
    stored = stride * height;
    const uint32_t need = frames_needed ? frames_needed : count;
    if (static_cast<uint64_t>(st.st_size) - kTilHeaderSize < uint64_t{frame} * need)
      DieData("short TIL file", name);
    header.SetFrameSize(width, height, stride);
  }
  ~Til() { ::close(fd); }
  Til(const Til&) = delete;
  Til& operator=(const Til&) = delete;
};

// A worker's buffers, reused for every block and every file.
struct Worker {
  std::vector<uint8_t> block, padded;
  std::vector<iovec> iov;

  // Writes the frame at `src` (rows top-down, width bytes each).
  void Write(const Til& t, const uint8_t* src, const char* name) {
    if (!t.frame) return WriteFile(name, nullptr, 0);
    iov.clear();
    iov.push_back({const_cast<uint8_t*>(t.header.bytes), kPixelOffset});
    if (t.stride == t.width) {
      for (uint32_t y = t.height; y-- > 0;)
        iov.push_back({const_cast<uint8_t*>(src + size_t{y} * t.width), t.width});
    } else {
      if (padded.size() < t.stored) padded.assign(t.stored, 0);
      for (uint32_t y = 0; y < t.height; ++y)
        std::memcpy(&padded[(t.height - 1 - y) * t.stride], src + size_t{y} * t.width, t.width);
      iov.push_back({padded.data(), t.stored});
    }
    WriteFile(name, iov.data(), iov.size());
  }
};

int Unpack(const Header& h, const char* til_name) {
  const Til t(h, til_name, 0);
  const std::string folder = std::string(til_name) + ".cadres";
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) Die("mkdir", folder.c_str());
  const size_t per_block = t.frame ? std::max<size_t>(1, kBlockBytes / t.frame) : 256;
  const size_t blocks = (t.count + per_block - 1) / per_block;
  const int workers = static_cast<int>(std::min<size_t>(Workers(), std::max<size_t>(blocks, 1)));
  std::atomic<size_t> next{0};
  auto work = [&] {
    Worker w;
    w.block.resize(per_block * t.frame);
    char name[4096];
    for (size_t b; (b = next.fetch_add(1)) < blocks;) {
      const size_t first = b * per_block;
      const size_t frames = std::min(per_block, t.count - first);
      ReadAt(t.fd, w.block.data(), frames * t.frame, kTilHeaderSize + uint64_t{first} * t.frame,
             til_name);
      for (size_t i = 0; i < frames; ++i) {
        std::snprintf(name, sizeof name, "%s/%04zu.bmp", folder.c_str(), first + i);
        w.Write(t, w.block.data() + i * t.frame, name);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& th : threads) th.join();
  return 0;
}

int Preview(const Header& h, const char* in_folder, const char* out_arg) {
  const std::string out = out_arg ? out_arg : std::string(in_folder) + "/Til Preview";
  if (::mkdir(out.c_str(), 0777) != 0 && errno != EEXIST) Die("mkdir", out.c_str());
  DIR* dir = ::opendir(in_folder);
  if (!dir) Die("opendir", in_folder);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    if (::fnmatch("*.til", e->d_name, 0) == 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::atomic<size_t> next{0};
  auto work = [&] {
    Worker w;
    for (size_t i; (i = next.fetch_add(1)) < names.size();) {
      const std::string in_name = std::string(in_folder) + "/" + names[i];
      const std::string out_name = out + "/" + names[i] + ".bmp";
      const Til t(h, in_name.c_str(), 1);
      if (w.block.size() < t.frame) w.block.resize(t.frame);
      ReadAt(t.fd, w.block.data(), t.frame, kTilHeaderSize, t.name);
      w.Write(t, w.block.data(), out_name.c_str());
    }
  };
  const int workers =
      static_cast<int>(std::min<size_t>(Workers(), std::max<size_t>(names.size(), 1)));
  std::vector<std::thread> threads;
  for (int i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& th : threads) th.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return reference::RunWriter(argc, argv, HeaderFromPalette, Unpack, Preview);
}
