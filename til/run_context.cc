#include "til/run_context.h"

#include <memory>

#include "platform/bitmap.h"
#include "til/palette.h"

std::string CurrentFile;

void SetCurrentFile(const std::string& name) { CurrentFile = name; }

TBitmap& TRunContext::Palette() {
  if (!PaletteBitmap) {
    std::unique_ptr<TBitmap> palette = LoadPaletteImage(disk_, TPaletteRule::kAtMost8Bits);
    // Only its format reaches the frame files: its own pixels go at once.
    palette->SetHeight(0);
    PaletteBitmap = palette.release();
  }
  return *PaletteBitmap;
}

std::mutex& TRunContext::SurfaceLock() {
  static std::mutex surface_mutex;
  return surface_mutex;
}
