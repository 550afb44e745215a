// Writing BMP files: the bytes before the pixel rows (file header, info
// header, colour table) built once, and one file written from them and its
// rows. TBitmap::SaveToFile is made of the two; the frame extraction uses
// them to write frames straight from the TIL data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bitmap.h"
#include "platform/bmp_layout.h"
#include "platform/file.h"

class Disk;

// The largest head: file header, info header, three masks, 256 colours.
constexpr size_t kMaxBitmapHeadBytes =
    kBmpFileHeaderSize + kBmpInfoHeaderSize + kBmpMasksSize + 256 * kBmpInfoEntrySize;

// The bytes of a BMP file before its pixel rows.
struct TBitmapFileHead {
  std::array<uint8_t, kMaxBitmapHeadBytes> bytes{};
  size_t size = 0;
};

// The head that a bitmap of this format and size is saved with, its pixel
// block being pixel_bytes long: the core layout when the format came from a
// core-layout file and fits it, the 40-byte info header otherwise.
TBitmapFileHead MakeBitmapFileHead(const TBitmapFormat& format, int width, int height,
                                   uint32_t pixel_bytes);

// Creates or truncates the file and writes, in one gathered write, the head
// into pieces[0] (the caller leaves that slot free, so that a frame's list of
// rows is never copied) and then pieces[1] to pieces[count - 1], the pixel
// rows in file order. A null head writes nothing: a bitmap without pixels
// leaves a 0-byte file. Never writes through a symbolic link or into a file
// with other hard links (OsCreation::kFrameFile). Raises EFCreateError when
// the file cannot be created or is such a link, and EWriteError when the write falls short. One
// create, one write, one close, on `disk`.
void WriteBitmapFile(Disk& disk, const std::string& file_name, const TBitmapFileHead* head,
                     OsWritePiece* pieces, size_t count);
