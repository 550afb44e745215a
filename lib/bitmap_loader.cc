// Loading BMP files into a TBitmap. The loader reads the file header and the
// first 40 bytes of the info header and decides how the platform reader gets
// the file: a top-down uncompressed file is rewritten bottom-up in memory, an
// RLE8 file is expanded in memory, and every other file is read straight from
// the source, the bytes already taken from it shown again through an
// overlay. The two conversions size memory from the headers, so these are
// first checked against the file.
#include <cstdint>
#include <memory>

#include "lib/MzGraphics.h"
#include "lib/MzReplaceStream.h"
#include "platform/bmp_layout.h"
#include "platform/bmp_pixel.h"
#include "platform/exceptions.h"

namespace {

constexpr int32_t kHeaderBytes = kBmpHeadersSize;

// Refuses, before a conversion sizes anything, headers that the platform
// reader refuses whatever the conversion makes of them: no "BM", an info
// header that runs past the end of the file (the reader then reads past the
// end of the converted file, whose pixel offset lies inside the file), a
// pixel offset beyond the end of the file (neither conversion takes one),
// or other than one plane. file_size counts from the file's first byte.
void CheckHeadersAgainstFile(const BmpHeaders& h, int64_t file_size) {
  if (h.file.bfType != kBmpSignature || h.info.biPlanes != 1 ||
      int64_t{h.info.biSize} > file_size - kBmpFileHeaderSize ||
      int64_t{h.file.bfOffBits} > file_size)
    throw EInvalidGraphic();
}

}  // namespace

TBitmap* LoadBitmapFromFile(const std::string& file_name, TBitmap* bitmap, TBitmapUse use) {
  TFileStream file(file_name, fmOpenRead);
  return LoadBitmapFromStream(file, bitmap, use);
}

TBitmap* LoadBitmapFromStream(TStream& source, TBitmap* bitmap, TBitmapUse use) {
  auto working = std::make_unique<TMemoryStream>();
  working->SetSize(kHeaderBytes);
  int32_t n = source.Read(working->Memory(), kHeaderBytes);
  if (n < 0) n = 0;
  BmpHeaders header;
  if (n == kHeaderBytes) header = ReadBmpHeaders(working->Memory());

  // A header counts only when all its bytes came and it is an info header;
  // anything else goes to the platform reader as it is.
  const bool recognised = n == kHeaderBytes && header.info.biSize >= kBmpInfoHeaderSize;
  if (!recognised) working->SetSize(n);
  const uint32_t compression = recognised ? header.info.biCompression : BI_RGB;
  const int32_t height = recognised ? header.info.biHeight : 0;
  const uint16_t bit_count = recognised ? header.info.biBitCount : 0;

  const bool top_down = recognised && IsBmpUncompressed(compression) && height < 0;
  const bool rle8 = recognised && compression == BI_RLE8 && bit_count == 8;
  // Kept before the conversions: the refusal comes before anything is sized from the headers.
  if (top_down || rle8) CheckHeadersAgainstFile(header, source.Size() - source.Position() + n);

  std::unique_ptr<TStream> image;  // what the platform reader reads
  if (top_down) {
    // Kept although the reader turns top-down rows: loads place these rows by bfOffBits.
    NormalizeTopDown(*working, source);
    image = std::move(working);
  } else if (rle8) {
    // A palette needs no pixels. Beyond the budget the reader gets the same
    // headers and colour table and no rows, and refuses what it would refuse
    // with the rows: a colour table that runs into them too, since it reads
    // the rows from the end of the table and the expanded rows end exactly
    // where the rows read from bfOffBits would. The one outcome not kept is
    // a failure to find memory for the expanded pixels.
    if (use == TBitmapUse::Palette && Rle8ExpandedPixelBytes(header.info) > kRle8PixelBudget)
      ExpandRle8WithoutPixels(*working, source);
    else
      ExpandRle8(*working, source);
    image = std::move(working);
  } else {
    // The overlay owns the working stream from the moment it exists.
    auto overlay = std::make_unique<TMzReplaceStream>(&source, working.get(), false, true,
                                                      source.Position() - n);
    static_cast<void>(working.release());
    overlay->Seek(-n, soCurrent);
    image = std::move(overlay);
  }

  std::unique_ptr<TBitmap> created;
  if (!bitmap) {
    created = std::make_unique<TBitmap>();
    bitmap = created.get();
  }
  bitmap->LoadFromStream(
      *image, use == TBitmapUse::Frame ? TPixelStart::AtOffBits : TPixelStart::AfterColorTable);
  // The caller owns a bitmap made here.
  static_cast<void>(created.release());
  return bitmap;
}

void NormalizeTopDown(TMemoryStream& working, TStream& source) {
  BmpHeaders header = ReadBmpHeaders(working.Memory());
  const uint32_t off_bits = header.file.bfOffBits;
  const int64_t width = header.info.biWidth;
  const int64_t rows = -int64_t{header.info.biHeight};
  const int64_t row_size = BmpRowStride(header.info.biBitCount, width);

  // Checked before anything is sized: the rewritten file must have a sane
  // header and a size that fits in a signed 32-bit number.
  if (off_bits < kHeaderBytes || width < 0 || rows < 1 || rows > INT32_MAX) throw EInvalidGraphic();
  if (row_size > INT32_MAX / rows) throw EInvalidGraphic();
  const int64_t size = row_size * rows;
  if (size > INT32_MAX - int64_t{off_bits}) throw EInvalidGraphic();
  // A file that ends before its last row fails as that row's read would, but
  // before its memory is had.
  const int64_t gap = int64_t{off_bits} - kHeaderBytes;
  if (source.Size() - source.Position() < gap + size) throw EReadError();

  header.info.biHeight = static_cast<int32_t>(rows);
  header.file.bfSize = static_cast<uint32_t>(off_bits + size);
  header.info.biSizeImage = static_cast<uint32_t>(size);
  WriteBmpHeaders(working.Memory(), header);
  working.SetSize(off_bits + size);
  uint8_t* file = working.Memory();

  // The rest of a longer header, masks, colour table and any gap, as they are.
  source.Read(file + kHeaderBytes, static_cast<int32_t>(gap));
  // The file's first row is the image's top row: it goes last. Rows of no
  // bytes (width 0) need no turning, however many there are.
  for (int64_t r = row_size > 0 ? rows - 1 : -1; r >= 0; --r)
    source.ReadBuffer(file + off_bits + r * row_size, static_cast<int32_t>(row_size));
}
