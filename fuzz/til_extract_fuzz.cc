// Frame extraction of arbitrary TIL bytes with a fixed palette: the preview
// of frame 0 into a file, and the unpacking of every frame when the input
// holds few frames. A file shorter than its header promises must be refused
// before any frame file is written; any other file must give exactly the
// frame files of the format, byte for byte. The palette bitmap lives across
// inputs, as it does across the files of one run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/MzGraphics.h"
#include "platform/bitmap.h"
#include "platform/byte_array.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "til/frame_extraction.h"

namespace {

// More frames than this are not unpacked: each is a file written.
constexpr uint32_t kMaxUnpackFrames = 16;
// A file without frames still sizes the drawing surface to its frame size;
// beyond this the run would only measure the allocator.
constexpr uint64_t kMaxEmptyFrameSize = 16 << 20;
constexpr uint64_t kTilHeader = 6;

// The frame file of a W x H frame with the fixed palette: 40-byte info
// header, 256 entries of 4 bytes, rows bottom-up padded to 4 bytes. Empty
// when the frame has no pixels.
std::vector<uint8_t> ExpectedFrameFile(const uint8_t* frame, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return {};
  const uint32_t row = (w + 3) & ~3u;
  const uint32_t off_bits = 14 + 40 + 1024;
  std::vector<uint8_t> file(off_bits + row * h, 0);
  file[0] = 'B';
  file[1] = 'M';
  PutLE32(&file[2], static_cast<uint32_t>(file.size()));
  PutLE32(&file[10], off_bits);
  PutLE32(&file[14], 40);
  PutLE32(&file[18], w);
  PutLE32(&file[22], h);
  PutLE16(&file[26], 1);
  PutLE16(&file[28], 8);
  PutLE32(&file[34], row * h);
  PutLE32(&file[46], 256);
  const std::vector<uint8_t> table = FixedPaletteTable();
  std::copy(table.begin(), table.end(), file.begin() + 54);
  for (uint32_t y = 0; y < h; ++y)  // frame row y is stored row h - 1 - y
    std::memcpy(&file[off_bits + (h - 1 - y) * row], frame + uint64_t{y} * w, w);
  return file;
}

void CheckFile(const std::string& name, const std::vector<uint8_t>& expected) {
  std::vector<uint8_t> got;
  FUZZ_CHECK(ReadWholeFile(name, got));
  if (got != expected)
    std::fprintf(stderr, "%s: %zu bytes written, %zu expected\n", name.c_str(), got.size(),
                 expected.size());
  FUZZ_CHECK(got == expected);
}

std::string FrameName(const std::string& folder, uint32_t k) {
  char name[16];
  std::snprintf(name, sizeof name, "%.4u.bmp", k);
  return folder + name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::vector<uint8_t> palette = FixedPaletteBmp();
  TMemoryStream stream;
  stream.WriteBuffer(palette.data(), static_cast<int32_t>(palette.size()));
  stream.SetPosition(0);
  PaletteBitmap = LoadBitmapFromStream(stream, nullptr);
  PaletteBitmap->SetHeight(0);  // as a run keeps it: the format alone
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  TByteDynArray data(size);
  if (size) std::memcpy(data.data(), input, size);
  const bool has_header = size >= kTilHeader;
  const uint32_t count = has_header ? GetLE16(input) : 0;
  const uint32_t w = has_header ? GetLE16(input + 2) : 0;
  const uint32_t h = has_header ? GetLE16(input + 4) : 0;
  const uint64_t frame_size = uint64_t{w} * h;
  const uint8_t* frames = input + kTilHeader;

  RealDisk disk;
  // Preview: frame 0 must be present; FrameCount is not consulted.
  const std::string preview = ScratchFolder() + "preview.bmp";
  const bool preview_fits = has_header && size - kTilHeader >= frame_size;
  bool refused = false;
  try {
    ExtractPreviewFrame(disk, data, preview);
  } catch (const Exception&) {
    refused = true;
  }
  FUZZ_CHECK(refused != preview_fits);
  if (refused)
    FUZZ_CHECK(!FileExists(preview));
  else
    CheckFile(preview, ExpectedFrameFile(frames, w, h));

  // Unpack: every frame must be present.
  const bool unpack_fits =
      has_header && (frame_size == 0 || (size - kTilHeader) / frame_size >= count);
  if (!unpack_fits ||
      (count <= kMaxUnpackFrames && (count > 0 || frame_size <= kMaxEmptyFrameSize))) {
    const std::string folder = ScratchFolder() + "t.til.cadres/";
    refused = false;
    try {
      ExtractAllFrames(disk, data, folder);
    } catch (const Exception&) {
      refused = true;
    }
    FUZZ_CHECK(refused != unpack_fits);
    if (refused) {
      FUZZ_CHECK(!FileExists(FrameName(folder, 0)));
    } else {
      for (uint32_t k = 0; k < count; ++k)
        CheckFile(FrameName(folder, k), ExpectedFrameFile(frames + k * frame_size, w, h));
      FUZZ_CHECK(!FileExists(FrameName(folder, count)));
    }
  }
  ClearScratchFolder();
  return 0;
}
