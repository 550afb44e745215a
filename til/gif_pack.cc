#include "til/gif_pack.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "lib/MzBackupWriter.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/bmp_layout.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "til/frame_indices.h"
#include "til/frame_names.h"
#include "til/gif_canvas.h"
#include "til/gif_codec.h"
#include "til/frame_order.h"
#include "til/palette.h"
#include "til/replaced_til.h"
#include "til/run_context.h"
#include "til/til_format.h"

namespace {
constexpr const char* kGifPackSuffix = ".til.gif";
constexpr const char* kGifExtension = ".gif";

// A TIL file of up to this many bytes of frames is written whatever the
// GIF's images draw; a larger one only when they draw as many pixels as it
// holds. A frame that repeats the one before costs the GIF some 25 bytes
// (a one-pixel image) and the TIL file a whole frame.
constexpr uint64_t kTilBytesWithoutImages = uint64_t{1} << 30;

// The screen is the frame size: it must have pixels (a TIL file of empty
// frames reads back as nothing), and a frame must be one that unpack
// takes (its frame file within 2 GiB), as the frame files of a pack are.
void CheckScreen(int width, int height) {
  if (width == 0 || height == 0)
    throw Exception("The GIF's screen is " + FrameSizeText(width, height) +
                    " pixels: a TIL file needs frames with pixels");
  if (BmpRowStride(8, width) * height > INT32_MAX) RaiseImageTooLarge(width, height);
}

// The frames a GIF packs into: their count and size.
struct GifFrames {
  uint32_t count = 0;
  int width = 0, height = 0;
};

// Counts the GIF's images, checking each one's data and that it lies on the
// screen, and checks what the TIL file would hold against what the images
// draw, before anything is sized or written: the screen is allocated, and
// every frame written, only for a GIF whose data stands for them.
GifFrames CountFrames(Disk& disk, const std::string& gif_name) {
  GifDecoder gif(disk, gif_name);
  const int width = gif.Width(), height = gif.Height();
  CheckScreen(width, height);
  GifImage image;
  uint32_t count = 0;
  uint64_t drawn = 0;  // pixels of all images, each one in its data
  while (gif.SkipImage(image)) {
    CheckImageOnScreen(image, width, height, count);
    drawn += uint64_t(image.width) * uint64_t(image.height);
    if (++count > kMaxTilFrames)
      throw Exception("The GIF file holds more than the " + std::to_string(kMaxTilFrames) +
                      " frames a TIL file can hold");
  }
  if (count == 0) throw Exception("The GIF file holds no frames");
  const uint64_t screen = uint64_t(width) * uint64_t(height);
  if (drawn < screen)
    throw Exception("The GIF's screen of " + FrameSizeText(width, height) +
                    " holds more pixels than all its images draw (" + std::to_string(drawn) + ")");
  const uint64_t til_bytes = count * screen;
  if (til_bytes > kTilBytesWithoutImages && til_bytes > drawn)
    throw Exception("The GIF file stands for " + std::to_string(count) + " frames of " +
                    FrameSizeText(width, height) + ", " + std::to_string(til_bytes) +
                    " bytes of TIL frames: more than 1 GiB, and more than its images draw (" +
                    std::to_string(drawn) + " pixels)");
  return {count, width, height};
}
}  // namespace

bool IsGifPackName(const std::string& name) {
  const std::string file = FileNameOnly(name);
  return file.size() > std::string(kGifPackSuffix).size() && EndsWithNoCase(file, kGifPackSuffix);
}

std::string GifPackTargetName(const std::string& gif_name) {
  return gif_name.substr(0, gif_name.size() - std::string(kGifExtension).size());
}

void PackGif(Disk& disk, const std::string& gif_name, const std::string& target) {
  SetCurrentFile(gif_name);
  if (!GifCodecAvailable()) throw Exception(kGifUnavailableText);
  const GifFrames counted = CountFrames(disk, gif_name);
  const uint32_t frames = counted.count;
  const std::unique_ptr<TBitmap> palette_image =
      LoadPaletteImage(disk, TPaletteRule::kExactly8Bits);
  const PaletteColours palette(palette_image->Format().colors);

  GifDecoder gif(disk, gif_name);
  const int width = gif.Width(), height = gif.Height();
  if (width != counted.width || height != counted.height)
    throw Exception("The GIF file changed while it was read: its screen is now " +
                    FrameSizeText(width, height));
  GifCanvas canvas(width, height, gif.GlobalColours(), gif.Background(), palette);
  std::vector<uint8_t> indices(static_cast<size_t>(width) * static_cast<size_t>(height));

  SetCurrentFile(target);
  TMzBackupWriter writer(disk, target);
  ReplacedTil replaced(disk, target);
  uint8_t header[kTilHeaderSize];
  WriteTilHeader(header, {static_cast<uint16_t>(frames), static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height)});
  writer.Write(header, sizeof header);
  SetCurrentFile(gif_name);
  GifImage image;
  for (uint32_t k = 0; k < frames; ++k) {
    if (!gif.NextImage(image))
      throw Exception("The GIF file changed while it was read: frame " + std::to_string(k) +
                      " is gone");
    canvas.Draw(image, k);
    if (canvas.KeepsIndices()) {
      writer.Write(canvas.Indices().data(), canvas.Indices().size());
      continue;
    }
    try {
      ColoursToIndices(
          canvas.Colours().data(), width, height, palette,
          [&] { return replaced.Frame(k, width, height); }, indices.data());
    } catch (const EOutOfMemory&) {
      throw;
    } catch (const Exception& e) {
      throw Exception(e.Message() + ", in frame " + std::to_string(k));
    }
    writer.Write(indices.data(), indices.size());
  }
  if (gif.SkipImage(image))
    throw Exception("The GIF file changed while it was read: it has more than " +
                    std::to_string(frames) + " frames");
  SetCurrentFile(target);
  writer.Commit();
}
