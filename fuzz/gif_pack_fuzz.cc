// The GIF pack-back over arbitrary bytes as "f.til.gif", with a fixed
// palette, on a disk in memory of 64 MiB. Either the pack refuses and the
// folder holds only the GIF (no TIL file, no temporary one), or it writes a
// TIL file of one or more frames of the GIF's screen, whose size its header
// states. A TIL file that does not fit the disk is refused as on a full disk.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "til/gif_pack.h"
#include "til/palette.h"

namespace {
const std::string kBin = "/bin/";
const std::string kWork = "/work/";
const std::string kGif = kWork + "f.til.gif";
const std::string kTarget = kWork + "f.til";
constexpr uint64_t kCapacity = uint64_t{64} << 20;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AppPath = kBin;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  MemoryDisk disk;
  disk.AddFolder(kBin);
  disk.AddFolder(kWork);
  const std::vector<uint8_t> palette = FixedPaletteBmp();
  disk.AddFile(kBin + kPaletteFileName, std::string(palette.begin(), palette.end()));
  const std::string gif(reinterpret_cast<const char*>(input), size);
  disk.AddFile(kGif, gif);
  disk.SetCapacity(kCapacity);

  bool refused = false;
  try {
    PackGif(disk, kGif, kTarget);
  } catch (const Exception&) {
    refused = true;
  }
  FUZZ_CHECK(disk.OpenHandles() == 0);
  if (refused) {
    FUZZ_CHECK(disk.Entries(kWork) == std::vector<std::string>{"f.til.gif"});
    return 0;
  }
  const std::optional<std::string> til = disk.FileBytes(kTarget);
  FUZZ_CHECK(til && til->size() >= 6 && size >= 10);
  const auto u16 = [](const char* p) {
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
  };
  const uint32_t count = u16(til->data()), width = u16(til->data() + 2),
                 height = u16(til->data() + 4);
  FUZZ_CHECK(count >= 1 && width >= 1 && height >= 1);
  FUZZ_CHECK(width == u16(gif.data() + 6) && height == u16(gif.data() + 8));
  FUZZ_CHECK(til->size() == 6 + uint64_t{count} * width * height);
  FUZZ_CHECK(disk.Entries(kWork) == (std::vector<std::string>{"f.til", "f.til.gif"}));
  return 0;
}
