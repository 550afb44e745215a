#include "til/palette.h"

#include <cstdint>
#include <string>

#include "lib/MzGraphics.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/disk.h"
#include "platform/disk_read_stream.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/os_error.h"

// Joins a folder and the fixed file name, opens the result on the given disk, decodes a bitmap
// from a stream over the handle and checks its bit depth before passing ownership to the caller.
// Both loaders take this path, one supplying AppPath as the folder. Neither sets PaletteBitmap, so
// keeping the image is up to the caller.
const char* const kPaletteFileName = "QebPalette.bmp";
TBitmap* PaletteBitmap = nullptr;

namespace {
// Frames are one byte per pixel, so the palette image's pixels must be too.
constexpr uint16_t kPaletteBitCount = 8;

// 8 bits passes both rules, 4 breaks only the exact one, and 24 breaks both.
bool Breaks(TPaletteRule rule, uint16_t bits) {
  return rule == TPaletteRule::kAtMost8Bits ? bits > kPaletteBitCount : bits != kPaletteBitCount;
}
}  // namespace

std::unique_ptr<TBitmap> LoadPaletteImage(Disk& disk, TPaletteRule rule) {
  return LoadPaletteImageFrom(disk, AppPath, rule);
}

std::unique_ptr<TBitmap> LoadPaletteImageFrom(Disk& disk, const std::string& folder,
                                              TPaletteRule rule) {
  const std::string file_name = folder + kPaletteFileName;
  // Opened as a file stream opens a file to read it, with its error.
  int64_t size = 0;
  const DiskHandle file(disk, disk.OpenToRead(file_name, kFileAttributeNormal, &size));
  if (!file.Valid()) RaiseOpenError(file_name, LastOSError());
  // The stream reads through the handle, so it is declared after it and destroyed first.
  DiskReadStream stream(disk, file.Get(), size);
  std::unique_ptr<TBitmap> palette(LoadBitmapFromStream(stream, nullptr, TBitmapUse::Palette));
  const uint16_t bits = palette->Format().bit_count;
  if (Breaks(rule, bits))
    throw Exception("The palette image must have 8 bits per pixel, \"" + file_name + "\" has " +
                    std::to_string(bits));
  return palette;
}
