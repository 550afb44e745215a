#include "til/frame_layout.h"

#include <mutex>

#include "lib/MzGraphics.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "til/run_context.h"

FrameLayout PrepareFrames(TRunContext& run, const TilHeader& header, const std::string* out_dir,
                          bool copies_frames) {
  std::lock_guard<std::mutex> lock(TRunContext::SurfaceLock());
  TBitmap& surface = run.Palette();
  surface.SetHeight(0);
  if (out_dir) {
    ForceFoldersOrRaise(*out_dir);
    // An empty file needs its folder and nothing more: no surface, which
    // might be more than can be had for its frame size.
    if (header.FrameCount == 0) return FrameLayout{};
  }
  surface.SetWidth(header.FrameWidth);
  surface.SetHeight(header.FrameHeight);
  FrameLayout layout;
  layout.width = header.FrameWidth;
  layout.height = header.FrameHeight;
  layout.frame_size = TilFrameSize(header);
  layout.empty = surface.Empty();
  if (layout.empty) return layout;
  if (copies_frames) {
    uint8_t probe = 0;
    TransferBitmapRect(&probe, surface, TRect{0, 0, 1, 1}, false);
  }
  layout.stride = static_cast<size_t>(surface.RowStride());
  layout.head = MakeBitmapFileHead(surface.Format(), surface.Width(), surface.Height(),
                                   static_cast<uint32_t>(layout.StoredSize()));
  return layout;
}
