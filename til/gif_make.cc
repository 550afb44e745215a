#include "til/gif_make.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "lib/MzBackupWriter.h"
#include "lib/MzFindFile.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/find.h"
#include "til/frame_indices.h"
#include "til/gif_codec.h"
#include "til/palette.h"
#include "til/run_context.h"
#include "til/til_format.h"
#include "til/til_source.h"

const char* const kGifSuffix = ".gif";

namespace {
// Frames are read in blocks of about this many bytes (at least one frame).
constexpr uint64_t kFrameBlockBytes = uint64_t{1} << 20;

// The rectangle of `frame` that differs from `before`, both width x height.
struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

Rect ChangedRect(const uint8_t* before, const uint8_t* frame, int width, int height) {
  const size_t w = static_cast<size_t>(width);
  int top = 0, bottom = height;
  while (top < bottom && std::memcmp(before + top * w, frame + top * w, w) == 0) ++top;
  // An unchanged frame still needs an image: one pixel, drawn as it is.
  if (top == bottom) return {0, 0, 1, 1};
  while (std::memcmp(before + (bottom - 1) * w, frame + (bottom - 1) * w, w) == 0) --bottom;
  int left = width, right = 0;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* a = before + y * w;
    const uint8_t* b = frame + y * w;
    int x = 0;
    while (x < left && a[x] == b[x]) ++x;
    left = std::min(left, x);
    int r = width;
    while (r > right && a[r - 1] == b[r - 1]) --r;
    right = std::max(right, r);
  }
  return {left, top, right - left, bottom - top};
}

std::vector<uint8_t> Buffer(uint64_t bytes) {
  if (bytes > SIZE_MAX) throw EOutOfMemory();
  try {
    return std::vector<uint8_t>(static_cast<size_t>(bytes));
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}
}  // namespace

void MakeGifFiles(Disk& disk, const std::string& mask, int delay) {
  std::vector<std::string> names;
  {
    TMzFindFile search(disk, mask);
    while (search.FindAttributes(0, kFileAttributeDirectory)) names.push_back(search.FileName());
  }
  for (const std::string& name : names) MakeGif(disk, name, delay);
}

void MakeGif(Disk& disk, const std::string& til_name, int delay) {
  SetCurrentFile(til_name);
  const TilFileSource source(disk, til_name);
  const TilHeader header = ReadSourceHeader(source);
  CheckTilForUnpack(header, source.Size());
  if (header.FrameCount == 0) throw Exception("The TIL file holds no frames to make a GIF of");
  const int width = header.FrameWidth, height = header.FrameHeight;
  if (width == 0 || height == 0)
    throw Exception("The frames of the TIL file are " + FrameSizeText(width, height) +
                    " pixels: a GIF cannot show them");
  const std::unique_ptr<TBitmap> palette_image =
      LoadPaletteImage(disk, TPaletteRule::kExactly8Bits);
  const PaletteColours palette(palette_image->Format().colors);
  RgbColour colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = palette.Colour(static_cast<uint8_t>(i));

  const uint64_t frame_size = TilFrameSize(header);
  const uint64_t block_frames =
      std::clamp<uint64_t>(kFrameBlockBytes / frame_size, 1, header.FrameCount);
  std::vector<uint8_t> block = Buffer(frame_size * block_frames);
  std::vector<uint8_t> before = Buffer(frame_size);
  const size_t stride = static_cast<size_t>(width);

  // No GIF is written through a link, nor over a file with other names.
  TMzBackupWriter writer(disk, til_name + kGifSuffix, TargetLinks::kRefused);
  GifEncoder encoder([&](const uint8_t* bytes, size_t size) { writer.Write(bytes, size); }, width,
                     height, colours);
  for (uint32_t first = 0; first < header.FrameCount;) {
    const uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>(block_frames, header.FrameCount - first));
    source.ReadAt(block.data(), static_cast<size_t>(count * frame_size),
                  TilFrameOffset(header, first));
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* frame = block.data() + i * frame_size;
      const Rect r = first + i == 0 ? Rect{0, 0, width, height}
                                    : ChangedRect(before.data(), frame, width, height);
      encoder.PutImage(r.left, r.top, r.width, r.height,
                       frame + static_cast<size_t>(r.top) * stride + static_cast<size_t>(r.left),
                       stride, delay);
      std::memcpy(before.data(), frame, static_cast<size_t>(frame_size));
    }
    first += count;
  }
  encoder.Finish();
  writer.Commit();
}
