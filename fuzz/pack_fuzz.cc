// Pack mode over arbitrary bytes as the one frame file of a ".cadres"
// folder, with a fixed palette. Either the pack refuses the frame and leaves
// no file behind (neither the TIL file nor a temporary one), or it writes a
// TIL file of one frame whose size is the image's and whose every index has
// the colour of that pixel, read back here from the bitmap the loader gives.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/MzGraphics.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/bmp_layout.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "til/frame_extraction.h"
#include "til/pack.h"

namespace {

std::string Folder() { return ScratchFolder() + "f.til.cadres/"; }
std::string Target() { return ScratchFolder() + "f.til"; }

// Channel value of a bit-field pixel scaled to 8 bits, rounded.
uint32_t Scaled(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint64_t max = mask >> shift, v = (pixel & mask) >> shift;
  return static_cast<uint32_t>((v * 255 + max / 2) / max);
}

// The colour of pixel (x, y) of a loaded bitmap as 0xRRGGBB, alpha dropped.
uint32_t ColourAt(TBitmap& bitmap, int x, int y) {
  const TBitmapFormat& f = bitmap.Format();
  const uint8_t* row = bitmap.ScanLine(y);
  const int bits = f.bit_count;
  if (bits <= 8) {
    const int bit = x * bits;
    const int index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
    const TRGBQuad& q = f.colors.at(static_cast<size_t>(index));
    return uint32_t{q.red} << 16 | uint32_t{q.green} << 8 | q.blue;
  }
  const uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(bits / 8);
  if (bits == 24 || (bits == 32 && f.compression == BI_RGB))
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  uint32_t pixel = p[0] | uint32_t{p[1]} << 8;
  if (bits == 32) pixel |= uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  const bool rgb555 = f.compression == BI_RGB;
  const uint32_t masks[3] = {rgb555 ? 0x7C00u : f.masks[0], rgb555 ? 0x03E0u : f.masks[1],
                             rgb555 ? 0x001Fu : f.masks[2]};
  return Scaled(pixel, masks[0]) << 16 | Scaled(pixel, masks[1]) << 8 | Scaled(pixel, masks[2]);
}

uint32_t PaletteColour(const std::vector<uint8_t>& table, uint8_t index) {
  const uint8_t* e = &table[size_t{index} * 4];  // blue, green, red, 0
  return uint32_t{e[2]} << 16 | uint32_t{e[1]} << 8 | e[0];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AppPath = ScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (IsHugeRle8(input, size)) return 0;
  ClearScratchFolder();
  FUZZ_CHECK(WriteWholeFile(AppPath + kPaletteFileName, FixedPaletteBmp()));
  RealDisk disk;
  FUZZ_CHECK(ForceFolders(disk, Folder()));
  const std::string frame_file = Folder() + "0000.bmp";
  FUZZ_CHECK(WriteWholeFile(frame_file, std::vector<uint8_t>(input, input + size)));

  bool refused = false;
  try {
    PackFrames(disk, Folder(), Target());
  } catch (const Exception&) {
    refused = true;
  }
  if (refused) {
    FUZZ_CHECK(!FileExists(Target()));
    // Beside the palette, nothing but the frames' folder: no temporary file
    // either.
    for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder())) {
      const std::string name = entry.path().filename().string();
      FUZZ_CHECK(name == "f.til.cadres" || name.rfind("f.til", 0) != 0);
    }
    return 0;
  }

  std::vector<uint8_t> til;
  FUZZ_CHECK(ReadWholeFile(Target(), til));
  TBitmap bitmap;
  LoadBitmapFromFile(frame_file, &bitmap, TBitmapUse::Frame);  // as pack reads a frame
  const int w = bitmap.Width(), h = bitmap.Height();
  FUZZ_CHECK(til.size() == 6 + static_cast<size_t>(w) * static_cast<size_t>(h));
  FUZZ_CHECK(GetLE16(&til[0]) == 1 && GetLE16(&til[2]) == w && GetLE16(&til[4]) == h);
  const std::vector<uint8_t> table = FixedPaletteTable();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t index =
          til[6 + static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
      if (PaletteColour(table, index) != ColourAt(bitmap, x, y)) {
        std::fprintf(stderr, "pixel (%d, %d): index %u, colour %06X\n", x, y, index,
                     ColourAt(bitmap, x, y));
        FUZZ_CHECK(false);
      }
    }
  return 0;
}
