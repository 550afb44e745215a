// Micro benchmarks of the conversion's hot steps, each reporting bytes per
// second: RLE8 expansion, the frame copy into the bitmap, the frame save and
// the whole-file load. memcpy and a bare open/writev/close give the floors
// that the copy and the save are read against.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <algorithm>
#include <vector>

#include "lib/MzGraphics.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/bmp_layout.h"
#include "platform/disk.h"
#include "platform/streams.h"
#include "til/thumbnail.h"
#include "til/til_source.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder for the file benchmarks, removed at exit.
struct ScratchFolder {
  fs::path path = fs::temp_directory_path() / ("quorvel_bench." + std::to_string(::getpid()));
  ScratchFolder() { fs::create_directories(path); }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string File(const char* name) const { return (path / name).string(); }
};
ScratchFolder& Scratch() {
  static ScratchFolder folder;
  return folder;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 gen(seed);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// RLE8 image of 4096 x 4096 pixels (16 MiB expanded).
constexpr uint32_t kRleSide = 4096;
constexpr uint32_t kRleOffBits = kBmpHeadersSize + 256 * kBmpInfoEntrySize;

enum class RunKind { Encoded, Absolute };

// A whole RLE8 BMP file: every row made of runs of `run` pixels of one kind
// and an end of line; an end of bitmap closes it.
std::vector<uint8_t> MakeRle8File(RunKind kind, uint32_t run) {
  std::vector<uint8_t> data;
  std::mt19937 gen(7);
  for (uint32_t y = 0; y < kRleSide; ++y) {
    for (uint32_t x = 0; x < kRleSide;) {
      const uint32_t n = std::min(run, kRleSide - x);
      if (kind == RunKind::Encoded || n < 3) {
        data.push_back(static_cast<uint8_t>(n));
        data.push_back(static_cast<uint8_t>(gen()));
      } else {
        data.push_back(0);
        data.push_back(static_cast<uint8_t>(n));
        for (uint32_t i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(gen()));
        if (n & 1) data.push_back(0);
      }
      x += n;
    }
    data.push_back(0);
    data.push_back(0);  // end of line
  }
  data.push_back(0);
  data.push_back(1);  // end of bitmap

  std::vector<uint8_t> file(kRleOffBits + data.size(), 0);
  BmpFileHeader file_header;
  file_header.bfSize = static_cast<uint32_t>(file.size());
  file_header.bfOffBits = kRleOffBits;
  WriteBmpFileHeader(file.data(), file_header);
  BmpInfoHeader info;
  info.biWidth = kRleSide;
  info.biHeight = kRleSide;
  info.biBitCount = 8;
  info.biCompression = BI_RLE8;
  info.biSizeImage = static_cast<uint32_t>(data.size());
  info.biClrUsed = 256;
  WriteBmpInfoHeader(file.data() + kBmpFileHeaderSize, info);
  uint8_t* table = file.data() + kBmpHeadersSize;
  for (uint32_t i = 0; i < 256; ++i, table += kBmpInfoEntrySize)
    table[0] = table[1] = table[2] = static_cast<uint8_t>(i);
  std::memcpy(file.data() + kRleOffBits, data.data(), data.size());
  return file;
}

void RunExpandRle8(benchmark::State& state, RunKind kind, uint32_t run, bool fresh_memory = false) {
  const std::vector<uint8_t> file = MakeRle8File(kind, run);
  TMemoryStream source;
  source.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
  for (auto _ : state) {
    if (fresh_memory) {
      state.PauseTiming();
      ::malloc_trim(0);  // no freed block left for the allocator to reuse
      state.ResumeTiming();
    }
    TMemoryStream working;
    working.WriteBuffer(file.data(), kBmpHeadersSize);
    working.SetPosition(0);
    source.SetPosition(kBmpHeadersSize);
    ExpandRle8(working, source);
    benchmark::DoNotOptimize(working.Memory());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRleSide * kRleSide);
  state.counters["compressed_MiB"] = static_cast<double>(file.size()) / (1 << 20);
}

void BM_ExpandRle8_LongRuns(benchmark::State& state) {
  RunExpandRle8(state, RunKind::Encoded, 255);
}
void BM_ExpandRle8_AbsoluteRuns(benchmark::State& state) {
  RunExpandRle8(state, RunKind::Absolute, 254);
}
BENCHMARK(BM_ExpandRle8_LongRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandRle8_AbsoluteRuns)->Unit(benchmark::kMillisecond);

// The two above reuse the output block that the allocator keeps after the
// first iteration. The program expands its palette image once per run, into
// fresh memory: here every block larger than 1 MiB comes from the system
// anew, so each iteration also pays the first touch of its pages.
void BM_ExpandRle8_LongRuns_FreshMemory(benchmark::State& state) {
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  RunExpandRle8(state, RunKind::Encoded, 255, true);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // large blocks from the heap again
}
BENCHMARK(BM_ExpandRle8_LongRuns_FreshMemory)->Unit(benchmark::kMillisecond);

// The floor for the above: filling 16 MiB of memory fresh from the system.
void BM_FreshMemoryFill(benchmark::State& state) {
  const size_t bytes = size_t{kRleSide} * kRleSide;
  for (auto _ : state) {
    void* block =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return state.SkipWithError("no memory");
    std::memset(block, 0, bytes);
    benchmark::DoNotOptimize(block);
    ::munmap(block, bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FreshMemoryFill)->Unit(benchmark::kMillisecond);

// An 8-bit DIB of the given size with a grey colour table, as the palette
// bitmap is once sized to a frame.
void MakeFrameBitmap(TBitmap& bitmap, int width, int height) {
  TBitmapFormat format;
  format.handle_type = bmDIB;
  format.bit_count = 8;
  format.colors.resize(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    format.colors[static_cast<size_t>(i)] = TRGBQuad{v, v, v, 0};
  }
  bitmap.SetFormat(std::move(format));
  bitmap.SetSize(width, height);
}

void BM_SetBitmapData(benchmark::State& state) {
  const auto side = static_cast<int>(state.range(0));
  const size_t bytes = static_cast<size_t>(side) * static_cast<size_t>(side);
  const std::vector<uint8_t> frame = RandomBytes(bytes, 1);
  TBitmap bitmap;
  MakeFrameBitmap(bitmap, side, side);
  for (auto _ : state) {
    SetBitmapData(frame.data(), bitmap);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SetBitmapData)->Arg(1024)->Arg(32)->Arg(4096);

// The floor for SetBitmapData: one copy of the same bytes.
void BM_Memcpy(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> from = RandomBytes(bytes, 2);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(1024)->Arg(16 << 20);

constexpr int64_t kBmpHeaderBytes = 1078;

// Every save creates a new file: overwriting one that has data makes ext4
// flush it on close (its replace-by-truncate heuristic), which a conversion
// into a fresh folder never meets.
void RemoveUntimed(benchmark::State& state, const std::string& name) {
  state.PauseTiming();
  ::unlink(name.c_str());
  state.ResumeTiming();
}

void BM_SaveToFile(benchmark::State& state) {
  const auto side = static_cast<int>(state.range(0));
  TBitmap bitmap;
  MakeFrameBitmap(bitmap, side, side);
  const std::vector<uint8_t> frame =
      RandomBytes(static_cast<size_t>(side) * static_cast<size_t>(side), 3);
  SetBitmapData(frame.data(), bitmap);
  const std::string name = Scratch().File("save.bmp");
  for (auto _ : state) {
    bitmap.SaveToFile(name);
    RemoveUntimed(state, name);
  }
  state.SetBytesProcessed(state.iterations() * (kBmpHeaderBytes + bitmap.RowStride() * side));
}
BENCHMARK(BM_SaveToFile)->Arg(1024)->Arg(32)->UseRealTime();

// The floor for SaveToFile: the same bytes with one open, one writev and
// one close.
void BM_RawWritev(benchmark::State& state) {
  const auto side = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> header(kBmpHeaderBytes, 0);
  const std::vector<uint8_t> pixels = RandomBytes(side * side, 4);
  const std::string name = Scratch().File("raw.bmp");
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      state.SkipWithError("cannot create the file");
      break;
    }
    iovec iov[2] = {{const_cast<uint8_t*>(header.data()), header.size()},
                    {const_cast<uint8_t*>(pixels.data()), pixels.size()}};
    if (::writev(fd, iov, 2) != static_cast<ssize_t>(header.size() + pixels.size()))
      state.SkipWithError("short write");
    ::close(fd);
    RemoveUntimed(state, name);
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * (header.size() + pixels.size())));
}
BENCHMARK(BM_RawWritev)->Arg(1024)->Arg(32)->UseRealTime();

// The 64 MiB input file of the load benchmarks, written once.
const std::string& WholeFile(size_t bytes) {
  static const std::string name = [bytes] {
    std::string n = Scratch().File("whole.bin");
    const std::vector<uint8_t> content = RandomBytes(bytes, 5);
    const int fd = ::open(n.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool written =
        fd >= 0 && ::write(fd, content.data(), bytes) == static_cast<ssize_t>(bytes);
    if (fd >= 0) ::close(fd);
    return written ? n : std::string();
  }();
  return name;
}

// A TIL file read as the conversion reads it: blocks of 256 KiB into one
// reused buffer.
void BM_ReadFileBlocks(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  const std::string& name = WholeFile(bytes);
  if (name.empty()) return state.SkipWithError("cannot write the input file");
  constexpr size_t kBlock = 256 * 1024;
  std::vector<uint8_t> block(kBlock);
  for (auto _ : state) {
    RealDisk disk;
    const TMzFileReader file(disk, name);
    for (uint64_t at = 0; at < file.Size(); at += kBlock) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, file.Size() - at));
      file.ReadAt(block.data(), n, at);
      benchmark::DoNotOptimize(block.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadFileBlocks)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times reading a whole file: open, fstat, allocate, one read, free, close.
template <class Allocate>
void TimeWholeReads(benchmark::State& state, Allocate allocate) {
  const auto bytes = static_cast<size_t>(state.range(0));
  const std::string& name = WholeFile(bytes);
  if (name.empty()) return state.SkipWithError("cannot write the input file");
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return state.SkipWithError("cannot open the input file");
    const auto size = static_cast<size_t>(st.st_size);
    auto* data = static_cast<uint8_t*>(allocate(size));
    if (!data || ::read(fd, data, size) != st.st_size) state.SkipWithError("short read");
    benchmark::DoNotOptimize(data);
    std::free(data);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The floor for reading a whole file into fresh memory.
void BM_RawRead(benchmark::State& state) {
  TimeWholeReads(state, [](size_t size) { return std::malloc(size); });
}
BENCHMARK(BM_RawRead)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read into a block backed by 2 MiB pages: on a machine where each
// first touch of a 4 KiB page is costly (a virtual machine), this shows how
// much of the load is page faults rather than copying.
void BM_RawReadHugePages(benchmark::State& state) {
  TimeWholeReads(state, [](size_t size) {
    constexpr size_t kHugePage = 2 << 20;
    void* data = std::aligned_alloc(kHugePage, (size + kHugePage - 1) & ~(kHugePage - 1));
    if (data) ::madvise(data, size, MADV_HUGEPAGE);
    return data;
  });
}
BENCHMARK(BM_RawReadHugePages)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Thumbnails: the first frame of a TIL file of many small frames and of one
// 1024 x 1024 frame, 256 pixels square, from the file on disk (palette
// colours given). Against them, the floor: opening the file and reading
// the same bytes (header and first frame) with pread.
struct ThumbnailInput {
  uint16_t count, side;
};
constexpr ThumbnailInput kThumbnailInputs[] = {{10000, 32}, {1, 1024}};

const std::string& ThumbnailFile(int which) {
  static std::string names[2];
  std::string& name = names[which];
  if (!name.empty()) return name;
  const ThumbnailInput input = kThumbnailInputs[which];
  const size_t frame = size_t{input.side} * input.side;
  std::vector<uint8_t> bytes = RandomBytes(6 + frame * input.count, 7);
  const uint8_t header[6] = {
      static_cast<uint8_t>(input.count), static_cast<uint8_t>(input.count >> 8),
      static_cast<uint8_t>(input.side),  static_cast<uint8_t>(input.side >> 8),
      static_cast<uint8_t>(input.side),  static_cast<uint8_t>(input.side >> 8)};
  std::copy(header, header + 6, bytes.begin());
  name = Scratch().File(which == 0 ? "many.til" : "large.til");
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written =
      fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) ::close(fd);
  if (!written) name.clear();
  return name;
}

void BM_Thumbnail(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& name = ThumbnailFile(which);
  if (name.empty()) return state.SkipWithError("cannot write the input file");
  std::vector<TRGBQuad> colours(256);
  for (size_t i = 0; i < colours.size(); ++i)
    colours[i] = TRGBQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3),
                          static_cast<uint8_t>(i * 7), 0};
  RealDisk disk;
  for (auto _ : state) {
    const ThumbnailImage image = MakeThumbnail(TilFileSource(disk, name), 256, colours);
    benchmark::DoNotOptimize(image.rgb.data());
  }
  const uint64_t side = kThumbnailInputs[which].side;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (6 + side * side)));
}
BENCHMARK(BM_Thumbnail)->Arg(0)->Arg(1)->UseRealTime();

void BM_ReadFirstFrame(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& name = ThumbnailFile(which);
  if (name.empty()) return state.SkipWithError("cannot write the input file");
  const uint64_t side = kThumbnailInputs[which].side;
  std::vector<uint8_t> bytes(6 + side * side);
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      state.SkipWithError("short read");
    benchmark::DoNotOptimize(bytes.data());
    if (fd >= 0) ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadFirstFrame)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
