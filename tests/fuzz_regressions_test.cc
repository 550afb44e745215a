// Inputs that the fuzz targets (fuzz/) found faulty, kept as small fixtures so
// that the ordinary test run guards against their return on every platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lib/MzGraphics.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 54 header bytes of an 8-bit BMP file.
Bytes Header(uint32_t bf_size, uint32_t off_bits, int32_t width, int32_t height,
             uint32_t compression) {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b, 2, bf_size);
  PutU32(b, 10, off_bits);
  PutU32(b, 14, 40);
  PutU32(b, 18, static_cast<uint32_t>(width));
  PutU32(b, 22, static_cast<uint32_t>(height));
  PutU16(b, 26, 1);
  PutU16(b, 28, 8);
  PutU32(b, 30, compression);
  return b;
}

// Fills a stream with the bytes and rewinds it.
void Fill(TMemoryStream& s, const Bytes& bytes) {
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
}

}  // namespace

// rle8 target: a tiny RLE8 file whose bfOffBits lies far beyond its end made
// the expansion size its working stream to bfOffBits + pixels, zero-filling
// a block the source could never fill (up to 2 GB from a 60-byte file). The
// colour table and gap that bfOffBits promises must be in the source before
// memory is had for them.
TEST(FuzzRegressions, Rle8GapBeyondTheSourceIsRefusedBeforeAllocating) {
  constexpr uint32_t kFarOffBits = 54 + (64u << 20);
  Bytes file = Header(kFarOffBits + 4, kFarOffBits, 4, 1, BI_RLE8);
  file.insert(file.end(), {4, 7, 0, 1});  // one run, end of bitmap

  TMemoryStream source;
  Fill(source, file);
  TMemoryStream working;
  working.SetSize(54);
  source.Read(working.Memory(), 54);
  EXPECT_THROW(ExpandRle8(working, source), Exception);
  EXPECT_LT(working.Size(), int64_t{1} << 20);

  TMemoryStream whole;
  Fill(whole, file);
  EXPECT_THROW(std::unique_ptr<TBitmap>(LoadBitmapFromStream(whole, nullptr)), Exception);
}
