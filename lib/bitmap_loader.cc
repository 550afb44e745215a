// Loading BMP files into a TBitmap. The loader reads the 54 header bytes and
// decides how the platform reader gets the file: a top-down uncompressed file
// is rewritten bottom-up in memory, an RLE8 file is expanded in memory, and
// every other file is read straight from the source through an overlay that
// shows the header with a recomputed biSizeImage.
#include <cstdint>
#include <memory>

#include "lib/MzGraphics.h"
#include "lib/MzReplaceStream.h"
#include "platform/exceptions.h"

namespace {

// The header read: the 14-byte file header and the first 40 bytes of the
// info header. Field offsets from the start of the file:
constexpr int32_t kHeaderBytes = 54;
constexpr size_t kBfSize = 2;          // u32
constexpr size_t kBfOffBits = 10;      // u32
constexpr size_t kBiSize = 14;         // u32; 40 or more: an info header
constexpr size_t kBiWidth = 18;        // i32
constexpr size_t kBiHeight = 22;       // i32; negative: top row first
constexpr size_t kBiBitCount = 28;     // u16
constexpr size_t kBiCompression = 30;  // u32
constexpr size_t kBiSizeImage = 34;    // u32
constexpr uint32_t kMinInfoHeader = 40;

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes of one stored row: bit count x width raised to a multiple of 32 bits.
int64_t RowSize(uint16_t bit_count, int64_t width) {
  return ((int64_t{bit_count} * width + 31) & ~int64_t{31}) / 8;
}

bool IsUncompressed(uint32_t compression) {
  return compression == BI_RGB || compression == BI_BITFIELDS;
}

}  // namespace

TBitmap* LoadBitmapFromFile(const std::string& file_name, TBitmap* bitmap) {
  TFileStream file(file_name, fmOpenRead);
  return LoadBitmapFromStream(file, bitmap);
}

TBitmap* LoadBitmapFromStream(TStream& source, TBitmap* bitmap) {
  auto working = std::make_unique<TMemoryStream>();
  working->SetSize(kHeaderBytes);
  int32_t n = source.Read(working->Memory(), kHeaderBytes);
  if (n < 0) n = 0;
  uint8_t* header = working->Memory();

  // A header counts only when all 54 bytes came and it is an info header;
  // anything else goes to the platform reader as it is.
  const bool recognised = n == kHeaderBytes && GetU32(header + kBiSize) >= kMinInfoHeader;
  if (!recognised) working->SetSize(n);
  const uint32_t compression = recognised ? GetU32(header + kBiCompression) : BI_RGB;
  const int32_t height = recognised ? GetI32(header + kBiHeight) : 0;
  const uint16_t bit_count = recognised ? GetU16(header + kBiBitCount) : 0;

  std::unique_ptr<TStream> image;  // what the platform reader reads
  if (recognised && IsUncompressed(compression) && height < 0) {
    NormalizeTopDown(*working, source);
    image = std::move(working);
  } else if (recognised && compression == BI_RLE8 && bit_count == 8) {
    ExpandRle8(*working, source);
    image = std::move(working);
  } else {
    if (recognised && IsUncompressed(compression)) {
      // The field keeps the low 32 bits; unsigned arithmetic wraps where a
      // hostile width and height would overflow a signed product.
      const uint64_t size = static_cast<uint64_t>(RowSize(bit_count, GetI32(header + kBiWidth))) *
                            static_cast<uint64_t>(int64_t{height});
      PutU32(header + kBiSizeImage, static_cast<uint32_t>(size));
    }
    // The overlay owns the working stream from the moment it exists.
    auto overlay = std::make_unique<TMzReplaceStream>(&source, working.get(), false, true,
                                                      source.Position() - n);
    working.release();
    overlay->Seek(-n, soCurrent);
    image = std::move(overlay);
  }

  std::unique_ptr<TBitmap> created;
  if (!bitmap) {
    created = std::make_unique<TBitmap>();
    bitmap = created.get();
  }
  bitmap->LoadFromStream(*image);
  created.release();
  return bitmap;
}

void NormalizeTopDown(TMemoryStream& working, TStream& source) {
  uint8_t* header = working.Memory();
  const uint32_t off_bits = GetU32(header + kBfOffBits);
  const int64_t width = GetI32(header + kBiWidth);
  const int64_t rows = -int64_t{GetI32(header + kBiHeight)};
  const int64_t row_size = RowSize(GetU16(header + kBiBitCount), width);

  // Checked before anything is sized: the rewritten file must have a sane
  // header and a size that fits in a signed 32-bit number.
  if (off_bits < kHeaderBytes || width < 0 || rows < 1 || rows > INT32_MAX)
    throw EInvalidGraphic();
  if (row_size > INT32_MAX / rows) throw EInvalidGraphic();
  const int64_t size = row_size * rows;
  if (size > INT32_MAX - int64_t{off_bits}) throw EInvalidGraphic();
  // A file that ends before its last row fails as that row's read would, but
  // before its memory is had.
  const int64_t gap = int64_t{off_bits} - kHeaderBytes;
  if (source.Size() - source.Position() < gap + size) throw EReadError();

  PutU32(header + kBiHeight, static_cast<uint32_t>(rows));
  PutU32(header + kBfSize, static_cast<uint32_t>(off_bits + size));
  PutU32(header + kBiSizeImage, static_cast<uint32_t>(size));
  working.SetSize(off_bits + size);
  uint8_t* file = working.Memory();

  // The rest of a longer header, masks, colour table and any gap, as they are.
  source.Read(file + kHeaderBytes, static_cast<int32_t>(gap));
  // The file's first row is the image's top row: it goes last. Rows of no
  // bytes (width 0) need no turning, however many there are.
  for (int64_t r = row_size > 0 ? rows - 1 : -1; r >= 0; --r)
    source.ReadBuffer(file + off_bits + r * row_size, static_cast<int32_t>(row_size));
}
