#include "til/gif_pack.h"

#include <algorithm>
#include <memory>

#include "lib/MzBackupWriter.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "til/frame_indices.h"
#include "til/frame_names.h"
#include "til/gif_canvas.h"
#include "til/gif_codec.h"
#include "til/frame_order.h"
#include "til/pack_guard.h"
#include "til/palette.h"
#include "til/replaced_til.h"
#include "til/run_context.h"
#include "til/til_format.h"

namespace {
constexpr const char* kGifPackSuffix = ".til.gif";
constexpr const char* kGifExtension = ".gif";

// Counts the GIF's images, checking that each lies on its screen, before
// anything is written.
uint32_t CountFrames(Disk& disk, const std::string& gif_name) {
  GifDecoder gif(disk, gif_name);
  GifImage image;
  uint32_t count = 0;
  while (gif.SkipImage(image)) {
    CheckImageOnScreen(image, gif.Width(), gif.Height(), count);
    if (++count > kMaxTilFrames)
      throw Exception("The GIF file holds more than the " + std::to_string(kMaxTilFrames) +
                      " frames a TIL file can hold");
  }
  if (count == 0) throw Exception("The GIF file holds no frames");
  return count;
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
  const uint32_t frames = CountFrames(disk, gif_name);
  const std::unique_ptr<TBitmap> palette_image =
      LoadPaletteImage(disk, TPaletteRule::kExactly8Bits);
  const PaletteColours palette(palette_image->Format().colors);

  GifDecoder gif(disk, gif_name);
  const int width = gif.Width(), height = gif.Height();
  GifCanvas canvas(width, height, gif.GlobalColours(), gif.Background(), palette);
  std::vector<uint8_t> indices(static_cast<size_t>(width) * static_cast<size_t>(height));

  SetCurrentFile(target);
  const ReplacedShape shape = ReadReplacedShape(disk, target);
  CheckShape(shape, target, frames, width, height, reshape);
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
  CopyTail(disk, target, shape, writer);
  writer.Commit();
}
