#include "til/run_context.h"

#include <memory>

#include "platform/bitmap.h"
#include "til/palette.h"

std::string CurrentFile;

TBitmap& TRunContext::Palette() {
  if (!PaletteBitmap) PaletteBitmap = LoadPaletteImage(disk_, TPaletteRule::kAtMost8Bits).release();
  return *PaletteBitmap;
}

std::mutex& TRunContext::SurfaceLock() {
  static std::mutex surface_mutex;
  return surface_mutex;
}
