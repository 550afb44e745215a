#include "til/frame_extraction.h"

#include <cstdio>
#include <memory>

#include "lib/MzFindFile.h"
#include "lib/MzGraphics.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "til/til_format.h"

const char* const kPaletteFileName = "QebPalette.bmp";
std::string CurrentFile;
TBitmap* PaletteBitmap = nullptr;

namespace {
constexpr const char* kUnpackFolderSuffix = ".cadres";
constexpr const char* kPreviewSuffix = ".bmp";
// Frames are one byte per pixel, so the palette image's pixels must be too.
constexpr uint16_t kPaletteBitCount = 8;

// Loads the palette image on the first call of a run. An image of more than
// 8 bits per pixel is refused here, before the frame copy would read more
// bytes per pixel than a frame holds; 1- and 4-bit images are left to the
// pixel transfer, which refuses them when a frame is copied.
TBitmap& Palette() {
  if (!PaletteBitmap) {
    const std::string file_name = AppPath + kPaletteFileName;
    std::unique_ptr<TBitmap> palette(LoadBitmapFromFile(file_name, nullptr));
    const uint16_t bits = palette->Format().bit_count;
    if (bits > kPaletteBitCount)
      throw Exception("The palette image must have 8 bits per pixel, \"" + file_name +
                      "\" has " + std::to_string(bits));
    PaletteBitmap = palette.release();
  }
  return *PaletteBitmap;
}

// The last two steps of resizing: with the pixels already dropped (Height
// 0), nothing old is copied and the storage comes fresh and zeroed.
void GrowSurface(TBitmap& surface, const TilHeader& header) {
  surface.SetWidth(header.FrameWidth);
  surface.SetHeight(header.FrameHeight);
}

// "%.4d.bmp": at least four digits, five in full.
std::string FrameFileName(uint32_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "%.4u.bmp", static_cast<unsigned>(index));
  return name;
}
}  // namespace

void ExtractAllFrames(const TByteDynArray& data, const std::string& out_dir) {
  // The file is measured against its header before anything is made for it.
  const TilHeader header = ReadTilHeader(data.data(), data.size());
  CheckTilForUnpack(header, data.size());
  TBitmap& surface = Palette();
  surface.SetHeight(0);
  ForceFolders(out_dir);  // a failure shows up as the first save's error
  GrowSurface(surface, header);
  const uint8_t* frame = data.data() + kTilHeaderSize;
  const size_t frame_size = static_cast<size_t>(TilFrameSize(header));
  for (uint32_t k = 0; k < header.FrameCount; ++k, frame += frame_size) {
    SetBitmapData(frame, surface);
    surface.SaveToFile(out_dir + FrameFileName(k));
  }
}

void ExtractPreviewFrame(const TByteDynArray& data, const std::string& out_name) {
  const TilHeader header = ReadTilHeader(data.data(), data.size());
  CheckTilForPreview(header, data.size());
  TBitmap& surface = Palette();
  surface.SetHeight(0);
  GrowSurface(surface, header);
  SetBitmapData(data.data() + kTilHeaderSize, surface);
  surface.SaveToFile(out_name);
}

void ProcessTilFiles(const std::string& mask, const std::string& out_folder) {
  const bool preview = !out_folder.empty();
  // Made before the search: the preview folder exists even when nothing
  // matches. A failure shows up as the first save's error.
  if (preview) ForceFolders(out_folder);
  TMzFindFile search(mask);
  while (search.FindAttributes(0, kFileAttributeDirectory)) {
    CurrentFile = search.FileName();
    if (preview) {
      const std::string out_name = out_folder + FileNameOnly(CurrentFile) + kPreviewSuffix;
      ExtractPreviewFrame(LoadFileBytes(CurrentFile), out_name);
    } else {
      const std::string out_dir = WithTrailingDelimiter(CurrentFile + kUnpackFolderSuffix);
      ExtractAllFrames(LoadFileBytes(CurrentFile), out_dir);
    }
  }
}
