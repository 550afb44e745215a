#include "til/palette.h"

#include <cstdint>
#include <string>

#include "lib/MzGraphics.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

const char* const kPaletteFileName = "QebPalette.bmp";
TBitmap* PaletteBitmap = nullptr;

namespace {
// Frames are one byte per pixel, so the palette image's pixels must be too.
constexpr uint16_t kPaletteBitCount = 8;

bool Breaks(TPaletteRule rule, uint16_t bits) {
  return rule == TPaletteRule::kAtMost8Bits ? bits > kPaletteBitCount : bits != kPaletteBitCount;
}
}  // namespace

std::unique_ptr<TBitmap> LoadPaletteImage(TPaletteRule rule) {
  return LoadPaletteImageFrom(AppPath, rule);
}

std::unique_ptr<TBitmap> LoadPaletteImageFrom(const std::string& folder, TPaletteRule rule) {
  const std::string file_name = folder + kPaletteFileName;
  std::unique_ptr<TBitmap> palette(LoadBitmapFromFile(file_name, nullptr, TBitmapUse::Palette));
  const uint16_t bits = palette->Format().bit_count;
  if (Breaks(rule, bits))
    throw Exception("The palette image must have 8 bits per pixel, \"" + file_name + "\" has " +
                    std::to_string(bits));
  return palette;
}
