#include "til/gif_pack.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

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
#include "til/gif_origin.h"
#include "til/gif_timing.h"
#include "til/frame_order.h"
#include "til/pack_guard.h"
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

// The frames a GIF packs into: how many TIL frames each image stands for
// (by its delay), with the images' delays as first read, and the frame size.
struct GifFrames {
  std::optional<GifOrigin> origin;  // the TIL file it was made of, when it says
  std::vector<uint32_t> repeats;
  std::vector<uint16_t> delays;
  uint32_t count = 0;  // all the frames
  int width = 0, height = 0;
};

// Counts the GIF's images, checking each one's data and that it lies on the
// screen, counts the frames each stands for by its delay, and checks what
// the TIL file would hold against what the images draw, before anything is
// sized or written: the screen is allocated, and every frame written, only
// for a GIF whose data stands for them.
GifFrames CountFrames(Disk& disk, const std::string& gif_name) {
  GifDecoder gif(disk, gif_name);
  const int width = gif.Width(), height = gif.Height();
  CheckScreen(width, height);
  GifImage image;
  GifFrames counted;
  uint64_t drawn = 0;  // pixels of all images, each one in its data
  while (gif.SkipImage(image)) {
    CheckImageOnScreen(image, width, height, static_cast<uint32_t>(counted.delays.size()));
    drawn += uint64_t(image.width) * uint64_t(image.height);
    // Each image is at least one frame.
    if (counted.delays.size() >= kMaxTilFrames)
      throw Exception("The GIF file holds more than the " + std::to_string(kMaxTilFrames) +
                      " frames a TIL file can hold");
    counted.delays.push_back(static_cast<uint16_t>(image.delay));
  }
  if (counted.delays.empty()) throw Exception("The GIF file holds no frames");
  // The program's comment, among any others an editor added.
  std::optional<GifTiming> timing;
  for (const std::string& comment : gif.Comments()) {
    if (!timing) timing = ParseGifTimingComment(comment);
    if (!counted.origin) counted.origin = ParseGifOriginComment(comment);
  }
  counted.repeats = FramesOfImages(counted.delays, timing);
  uint64_t total = 0;
  for (uint32_t n : counted.repeats) total += n;
  if (total > kMaxTilFrames)
    throw Exception("The GIF file holds more than the " + std::to_string(kMaxTilFrames) +
                    " frames a TIL file can hold");
  const uint64_t screen = uint64_t(width) * uint64_t(height);
  if (drawn < screen)
    throw Exception("The GIF's screen of " + FrameSizeText(width, height) +
                    " holds more pixels than all its images draw (" + std::to_string(drawn) + ")");
  const uint64_t til_bytes = total * screen;
  if (til_bytes > kTilBytesWithoutImages && til_bytes > drawn)
    throw Exception("The GIF file stands for " + std::to_string(total) + " frames of " +
                    FrameSizeText(width, height) + ", " + std::to_string(til_bytes) +
                    " bytes of TIL frames: more than 1 GiB, and more than its images draw (" +
                    std::to_string(drawn) + " pixels)");
  counted.count = static_cast<uint32_t>(total);
  counted.width = width;
  counted.height = height;
  return counted;
}
}  // namespace

bool IsGifPackName(const std::string& name) {
  const std::string file = FileNameOnly(name);
  return file.size() > std::string(kGifPackSuffix).size() && EndsWithNoCase(file, kGifPackSuffix);
}

std::string GifPackTargetName(const std::string& gif_name) {
  return gif_name.substr(0, gif_name.size() - std::string(kGifExtension).size());
}

void PackGif(Disk& disk, const std::string& gif_name, const std::string& target, bool reshape) {
  SetCurrentFile(gif_name);
  if (!GifCodecAvailable()) throw Exception(kGifUnavailableText);
  const GifFrames counted = CountFrames(disk, gif_name);
  const uint32_t frames = counted.count;
  const std::vector<uint32_t>& repeats = counted.repeats;
  const std::vector<uint16_t>& delays = counted.delays;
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
  const ReplacedShape shape = ReadReplacedShape(disk, target);
  CheckGifOrigin(disk, counted.origin, gif_name, target, shape.exists,
                 palette_image->Format().colors);
  CheckShape(shape, target, frames, width, height, reshape);
  TMzBackupWriter writer(disk, target);
  ReplacedTil replaced(disk, target);
  uint8_t header[kTilHeaderSize];
  WriteTilHeader(header, {static_cast<uint16_t>(frames), static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height)});
  writer.Write(header, sizeof header);
  SetCurrentFile(gif_name);
  GifImage image;
  uint32_t frame = 0;  // the TIL frame the image starts at
  for (uint32_t k = 0; k < repeats.size(); ++k) {
    if (!gif.NextImage(image))
      throw Exception("The GIF file changed while it was read: frame " + std::to_string(k) +
                      " is gone");
    if (image.delay != delays[k])
      throw Exception("The GIF file changed while it was read: frame " + std::to_string(k) +
                      " has another delay");
    canvas.Draw(image, k);
    for (uint32_t r = 0; r < repeats[k]; ++r, ++frame) {
      if (canvas.KeepsIndices()) {
        writer.Write(canvas.Indices().data(), canvas.Indices().size());
        continue;
      }
      // Each frame of the run has its own frame of the replaced file to
      // decide between duplicate colours.
      try {
        ColoursToIndices(
            canvas.Colours().data(), width, height, palette,
            [&] { return replaced.Frame(frame, width, height); }, indices.data());
      } catch (const EOutOfMemory&) {
        throw;
      } catch (const Exception& e) {
        throw Exception(e.Message() + ", in frame " + std::to_string(k));
      }
      writer.Write(indices.data(), indices.size());
    }
  }
  if (gif.SkipImage(image))
    throw Exception("The GIF file changed while it was read: it has more than " +
                    std::to_string(repeats.size()) + " frames");
  SetCurrentFile(target);
  CopyTail(disk, target, shape, writer);
  writer.Commit();
}
