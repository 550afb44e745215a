// The palette image beside the program: the colours of every frame file
// unpack and preview write, and the colours pack matches frames against.
#pragma once

#include <memory>
#include <string>

class Disk;
class TBitmap;

// The palette image's file name, looked up in the executable's folder.
extern const char* const kPaletteFileName;

// The palette image of unpack and preview, loaded on the first TIL file of
// a run and kept (never freed), its format that of every frame file; null
// until then.
extern TBitmap* PaletteBitmap;

// What each use asks of the palette image's pixels.
enum class TPaletteRule {
  // Unpack and preview draw frames of one byte per pixel on it: more than 8
  // bits is refused before the frame copy would read more bytes per pixel
  // than a frame holds; 1- and 4-bit images are left to the pixel transfer,
  // which refuses them when a frame is copied.
  kAtMost8Bits,
  // Pack turns colours back into the indices of a 256-colour table.
  kExactly8Bits,
};

// Loads the palette image beside the program from `disk`, raising a file
// stream's error when it cannot be opened ("Cannot open file "<file>".
// <system's text>"), the loader's errors and, when its pixels break the
// rule, "The palette image must have 8 bits per pixel, "<file>" has <bits>".
std::unique_ptr<TBitmap> LoadPaletteImage(Disk& disk, TPaletteRule rule);
// The same from another folder (ending in a delimiter): the thumbnail
// handler's, which runs inside another program.
std::unique_ptr<TBitmap> LoadPaletteImageFrom(Disk& disk, const std::string& folder,
                                              TPaletteRule rule);
