#include "til/gif_pack.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "lib/MzBackupWriter.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "til/frame_indices.h"
#include "til/frame_names.h"
#include "til/gif_canvas.h"
#include "til/gif_codec.h"
#include "til/gif_timing.h"
#include "til/frame_order.h"
#include "til/palette.h"
#include "til/replaced_til.h"
#include "til/run_context.h"
#include "til/til_format.h"

namespace {
constexpr const char* kGifPackSuffix = ".til.gif";
constexpr const char* kGifExtension = ".gif";

// Reads the GIF's images before anything is written: checks that each lies
// on its screen, and counts the frames each stands for by its delay.
std::vector<uint32_t> CountFrames(Disk& disk, const std::string& gif_name,
                                  std::vector<uint16_t>& delays) {
  GifDecoder gif(disk, gif_name);
  GifImage image;
  while (gif.SkipImage(image)) {
    CheckImageOnScreen(image, gif.Width(), gif.Height(), static_cast<uint32_t>(delays.size()));
    // Each image is at least one frame.
    if (delays.size() >= kMaxTilFrames)
      throw Exception("The GIF file holds more than the " + std::to_string(kMaxTilFrames) +
                      " frames a TIL file can hold");
    delays.push_back(static_cast<uint16_t>(image.delay));
  }
  if (delays.empty()) throw Exception("The GIF file holds no frames");
  // The program's comment, among any others an editor added.
  std::optional<GifTiming> timing;
  for (const std::string& comment : gif.Comments())
    if (!timing) timing = ParseGifTimingComment(comment);
  std::vector<uint32_t> frames = FramesOfImages(delays, timing);
  uint64_t total = 0;
  for (uint32_t n : frames) total += n;
  if (total > kMaxTilFrames)
    throw Exception("The GIF file holds more than the " + std::to_string(kMaxTilFrames) +
                    " frames a TIL file can hold");
  return frames;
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
  std::vector<uint16_t> delays;
  const std::vector<uint32_t> repeats = CountFrames(disk, gif_name, delays);
  uint32_t frames = 0;
  for (uint32_t n : repeats) frames += n;
  const std::unique_ptr<TBitmap> palette_image =
      LoadPaletteImage(disk, TPaletteRule::kExactly8Bits);
  const PaletteColours palette(palette_image->Format().colors);

  GifDecoder gif(disk, gif_name);
  const int width = gif.Width(), height = gif.Height();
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
  writer.Commit();
}
