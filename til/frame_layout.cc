#include "til/frame_layout.h"

#include <mutex>

#include "lib/MzGraphics.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/bmp_layout.h"
#include "til/run_context.h"

namespace {
// The frame files' layout in the palette image's format, once the frames pass its checks.
FrameLayout LayOutFrames(const TBitmap& palette, const TilHeader& header, bool copies_frames) {
  const TBitmapFormat& format = palette.Format();
  const int width = header.FrameWidth, height = header.FrameHeight;
  FrameLayout layout;
  layout.width = header.FrameWidth;
  layout.height = header.FrameHeight;
  layout.frame_size = TilFrameSize(header);
  layout.empty = width == 0 || height == 0;
  if (layout.empty) return layout;
  // A frame's surface must be one the system can make, though the frames
  // are written from the workers' buffers and none is made.
  CheckBitmapStorage(format, width, height);
  if (copies_frames) {
    // The frame copy's own check, which refuses a palette image of 1 or 4
    // bits, on one pixel of a surface in the palette image's format.
    TBitmap probe;
    probe.SetFormat(format);
    probe.SetSize(1, 1);
    uint8_t pixel = 0;
    TransferBitmapRect(&pixel, probe, TRect{0, 0, 1, 1}, false);
  }
  layout.stride = static_cast<size_t>(BmpRowStride(format.bit_count, width));
  layout.head =
      MakeBitmapFileHead(format, width, height, static_cast<uint32_t>(layout.StoredSize()));
  return layout;
}
}  // namespace

FrameLayout PrepareFrames(TRunContext& run, const TilHeader& header, const std::string* out_dir,
                          bool copies_frames) {
  std::lock_guard<std::mutex> lock(TRunContext::SurfaceLock());
  const TBitmap& palette = run.Palette();
  // An empty file needs its folder and nothing more: no surface, which
  // might be more than can be had for its frame size.
  if (out_dir && header.FrameCount == 0) {
    ForceFoldersOrRaise(run.Output(), *out_dir);
    return FrameLayout{};
  }
  // The folder is made once the frames are known to fit: a refused file
  // leaves none.
  const FrameLayout layout = LayOutFrames(palette, header, copies_frames);
  if (out_dir) ForceFoldersOrRaise(run.Output(), *out_dir);
  return layout;
}
