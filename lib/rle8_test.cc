#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/MzGraphics.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/test_support_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The header fields an RLE8 test file varies; bf_size 0xFFFFFFFF stands for
// "the file's real size".
struct Rle8Header {
  int32_t width = 4;
  int32_t height = 2;
  uint32_t off_bits = 54;
  uint32_t bf_size = 0xFFFFFFFF;
};
constexpr uint32_t kRealSize = 0xFFFFFFFF;

// A 54-byte header of an 8-bit image. The fields the expansion keeps carry
// values that are easy to tell apart.
Bytes HeaderBytes(int32_t width, int32_t height, uint32_t off_bits, uint32_t bf_size,
                  uint32_t compression, uint32_t size_image) {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  SetLe(b, 2, bf_size, 4);
  SetLe(b, 6, 0x1234, 2);  // bfReserved1, bfReserved2
  SetLe(b, 8, 0x5678, 2);
  SetLe(b, 10, off_bits, 4);
  SetLe(b, 14, 40, 4);
  SetLe(b, 18, static_cast<uint32_t>(width), 4);
  SetLe(b, 22, static_cast<uint32_t>(height), 4);
  SetLe(b, 26, 1, 2);
  SetLe(b, 28, 8, 2);
  SetLe(b, 30, compression, 4);
  SetLe(b, 34, size_image, 4);
  SetLe(b, 38, 2835, 4);  // resolutions
  SetLe(b, 42, 2834, 4);
  SetLe(b, 46, 256, 4);  // biClrUsed
  SetLe(b, 50, 7, 4);    // biClrImportant
  return b;
}

// Writes an RLE8 file: the 54-byte header, then `table` (the bytes up to
// bfOffBits), then the compressed data.
void WriteRle8File(TMemoryStream& s, const Rle8Header& h, const Bytes& table, const Bytes& data) {
  const uint32_t real_size = static_cast<uint32_t>(54 + table.size() + data.size());
  const Bytes b =
      HeaderBytes(h.width, h.height, h.off_bits, h.bf_size == kRealSize ? real_size : h.bf_size,
                  BI_RLE8, static_cast<uint32_t>(data.size()));
  s.WriteBuffer(b.data(), 54);
  if (!table.empty()) s.WriteBuffer(table.data(), static_cast<int32_t>(table.size()));
  if (!data.empty()) s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

// Reads the 54 header bytes of `source` into a working stream as the loader
// does and expands the rest; returns the working stream's bytes.
Bytes ExpandFrom(TStream& source) {
  TMemoryStream working;
  working.SetSize(54);
  EXPECT_EQ(source.Read(working.Memory(), 54), 54);
  ExpandRle8(working, source);
  EXPECT_EQ(working.Position(), 0);
  return Bytes(working.Memory(), working.Memory() + working.Size());
}

Bytes Expand(const Rle8Header& h, const Bytes& data, const Bytes& table = {}) {
  TMemoryStream source;
  WriteRle8File(source, h, table, data);
  source.SetPosition(0);
  return ExpandFrom(source);
}

// The pixel block of an expanded 54-byte-header file, bottom row first.
Bytes Pixels(const Bytes& file) { return Bytes(file.begin() + 54, file.end()); }

// One decoding case on a 4 x 3 image (stride 4), expected pixels bottom row
// first.
struct DecodeCase {
  const char* name;
  int32_t height;
  Bytes data;
  Bytes pixels;
};

}  // namespace

TEST(Rle8, RewritesTheHeaderAndKeepsTheColourTable) {
  Bytes table(1024);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
  const Rle8Header h{3, -2, 1078, kRealSize};
  const Bytes out = Expand(h, {3, 9, 0, 0, 1, 5, 0, 1}, table);

  const uint32_t size = 2 * 4;
  ASSERT_EQ(out.size(), 1078u + size);
  EXPECT_EQ(GetLe(out, 2, 4), 1078u + size);  // bfSize
  EXPECT_EQ(GetLe(out, 10, 4), 1078u);        // bfOffBits
  EXPECT_EQ(GetLe(out, 22, 4), 2u);           // biHeight, positive
  EXPECT_EQ(GetLe(out, 30, 4), BI_RGB);
  EXPECT_EQ(GetLe(out, 34, 4), size);  // biSizeImage
  EXPECT_EQ(GetLe(out, 18, 4), 3u);
  EXPECT_EQ(out[28], 8);
  EXPECT_EQ(GetLe(out, 46, 4), 256u);
  EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 1078), table);
  // The top row came first in the file and lies last in the buffer.
  EXPECT_EQ(Bytes(out.begin() + 1078, out.end()), (Bytes{5, 0, 0, 0, 9, 9, 9, 0}));
}

TEST(Rle8, RunsFillAlignmentBytesOnWidth5) {
  const Bytes out = Expand({5, 2}, {7, 4});
  // Stride 8: the run fills the 5 pixels and 2 of the 3 alignment bytes.
  EXPECT_EQ(Pixels(out), (Bytes{4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Rle8, DecodesCommands) {
  const DecodeCase cases[] = {
      {"runs", 3, {2, 1, 2, 2}, {1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"end of line goes to the next row",
       3,
       {1, 1, 0, 0, 2, 2, 0, 0, 0, 0, 1, 3},
       {1, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0}},
      {"absolute run of 3 is padded to 4 data bytes",
       3,
       {0, 3, 7, 8, 9, 0xEE, 1, 5},
       {7, 8, 9, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"absolute run of 4 is not padded",
       3,
       {0, 4, 7, 8, 9, 6, 1, 5},
       {7, 8, 9, 6, 5, 0, 0, 0, 0, 0, 0, 0}},
      {"absolute run longer than the data copies what is there",
       3,
       {0, 9, 7, 8},
       {7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"delta missing dx and dy ends decoding",
       3,
       {1, 7, 0, 2},
       {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"delta moves cursor and row start",
       3,
       {1, 1, 0, 2, 1, 1, 1, 2, 0, 0, 1, 3},
       {1, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0, 0}},
      // Delta (0, 2) in row 0, then end of line: rows 1 and 2 stay 0 and
      // decoding goes on at row 3 (here, of a 4-row image).
      {"delta by two rows then end of line",
       4,
       {1, 1, 0, 2, 0, 2, 0, 0, 2, 9},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 0, 0}},
      // A run that crosses into row 1, then end of line: decoding goes on at
      // the start of row 1, where the run's overflow already lies.
      {"end of line after a run crossing rows",
       3,
       {6, 1, 0, 0, 1, 2},
       {1, 1, 1, 1, 2, 1, 0, 0, 0, 0, 0, 0}},
      {"commands after end of bitmap are ignored",
       3,
       {1, 1, 0, 1, 1, 2, 0, 0, 1, 3},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"an odd last byte is ignored", 3, {1, 1, 4}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // The cut run leaves the cursor past the end: the end of line that
      // would bring it back into the buffer is never read.
      {"run cut by the buffer end ends decoding",
       3,
       {0, 2, 3, 1, 6, 5, 0, 0, 4, 7},
       {0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5, 5}},
      {"end of line after the last row ends decoding",
       3,
       {0, 0, 0, 0, 0, 0, 4, 7},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Top-down: rows go toward the buffer's start; an end of line past
      // the first buffer row ends decoding.
      {"top-down rows run backwards",
       -3,
       {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 1, 4},
       {3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}},
      {"top-down delta moves toward the buffer start",
       -3,
       {0, 2, 1, 2, 1, 5, 0, 0, 1, 6},
       {0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"top-down run cut by the buffer end", -1, {9, 3, 0, 0, 1, 4}, {3, 3, 3, 3}},
      {"no data", 3, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"height 0 has no pixels", 0, {4, 1}, {}},
  };
  for (const DecodeCase& c : cases) {
    const Bytes out = Expand({4, c.height}, c.data);
    EXPECT_EQ(Pixels(out), c.pixels) << c.name;
    // Only bfSize, biHeight, biCompression and biSizeImage change.
    const auto size = static_cast<uint32_t>(c.pixels.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 54),
              HeaderBytes(4, c.height < 0 ? -c.height : c.height, 54, 54 + size, BI_RGB, size))
        << c.name;
  }
}

TEST(Rle8, TopDownAndBottomUpGiveTheSameFile) {
  // Rows of a 5 x 3 image, top first, each within its row.
  const Bytes top = {2, 1, 3, 2, 0, 0};
  const Bytes mid = {0, 3, 4, 5, 6, 0, 0, 0};
  const Bytes bottom = {5, 9, 0, 0};
  Bytes down, up;
  for (const Bytes* row : {&top, &mid, &bottom}) down.insert(down.end(), row->begin(), row->end());
  for (const Bytes* row : {&bottom, &mid, &top}) up.insert(up.end(), row->begin(), row->end());
  const Bytes from_top_down = Expand({5, -3}, down);
  const Bytes from_bottom_up = Expand({5, 3}, up);
  EXPECT_EQ(from_top_down, from_bottom_up);
  EXPECT_EQ(Pixels(from_bottom_up),
            (Bytes{9, 9, 9, 9, 9, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 0, 0, 0}));
}

TEST(Rle8, CompressedLengthComesFromTheHeaderAndTheSource) {
  struct Case {
    const char* name;
    uint32_t bf_size;  // with off_bits 54
    Bytes pixels;
  };
  const Bytes data = {2, 1, 2, 2, 2, 3};
  const Case cases[] = {
      {"bfSize - bfOffBits bounds the data", 54 + 4, {1, 1, 2, 2, 0, 0, 0, 0}},
      {"bfSize = bfOffBits reads nothing", 54, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"a source shorter than bfSize stops early", 54 + 100, {1, 1, 2, 2, 3, 3, 0, 0}},
      {"bfSize 0 takes the rest of the source", 0, {1, 1, 2, 2, 3, 3, 0, 0}},
      {"bfSize below bfOffBits takes the rest of the source", 20, {1, 1, 2, 2, 3, 3, 0, 0}},
      // Must not ask for 4 GB: the source holds 6 bytes.
      {"a huge bfSize is bounded by the source", 0xFFFFFFFE, {1, 1, 2, 2, 3, 3, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Pixels(Expand({4, 2, 54, c.bf_size}, data)), c.pixels) << c.name;
}

TEST(Rle8, FileMayStartInsideTheSourceStream) {
  TMemoryStream source;
  source.WriteBuffer("junk", 4);
  WriteRle8File(source, {4, 2, 58, kRealSize}, {0xA, 0xB, 0xC, 0xD}, {4, 6});
  source.WriteBuffer("tail", 4);  // after bfSize: not compressed data
  source.SetPosition(4);
  const Bytes out = ExpandFrom(source);
  ASSERT_EQ(out.size(), 66u);
  EXPECT_EQ(Bytes(out.begin() + 54, out.end()),
            (Bytes{0xA, 0xB, 0xC, 0xD, 6, 6, 6, 6, 0, 0, 0, 0}));
}

namespace {
// A source whose reads after the header report failure.
class FailingReads : public TMemoryStream {
 public:
  int32_t Read(void* buffer, int32_t count) override {
    if (Position() >= 54) return -1;
    return TMemoryStream::Read(buffer, count);
  }
};
}  // namespace

namespace {
// A source that remembers the largest count asked of one Read.
class RecordingSource : public TMemoryStream {
 public:
  int32_t Read(void* buffer, int32_t count) override {
    if (count > largest) largest = count;
    return TMemoryStream::Read(buffer, count);
  }
  int32_t largest = 0;
};
}  // namespace

TEST(Rle8, NeverAsksForMoreDataThanTheSourceHolds) {
  for (const uint32_t bf_size : {0xFFFFFFFEu, 0u, 54u + 6}) {
    RecordingSource source;
    WriteRle8File(source, {4, 2, 54, bf_size}, {}, {2, 1, 2, 2, 2, 3});
    source.SetPosition(0);
    EXPECT_EQ(Pixels(ExpandFrom(source)), (Bytes{1, 1, 2, 2, 3, 3, 0, 0})) << bf_size;
    EXPECT_LE(source.largest, 54) << bf_size;  // the header is the largest read
  }
}

TEST(Rle8, FailedReadOfTheDataLeavesTheImageZero) {
  FailingReads source;
  WriteRle8File(source, {4, 2}, {}, {4, 1, 4, 1});
  source.SetPosition(0);
  EXPECT_EQ(Pixels(ExpandFrom(source)), Bytes(8, 0));
}

TEST(Rle8, RefusesHeadersOutsideTheFormatBeforeAllocating) {
  struct Case {
    const char* name;
    Rle8Header header;
  };
  const Case cases[] = {
      {"bfOffBits below 54", {4, 2, 53, kRealSize}},
      {"bfOffBits 0", {4, 2, 0, kRealSize}},
      {"negative width", {-4, 2, 54, kRealSize}},
      {"height INT32_MIN", {0, INT32_MIN, 54, kRealSize}},
      {"pixels beyond 2 GB", {65536, 32768, 54, kRealSize}},
      {"top-down pixels beyond 2 GB", {65536, -32768, 54, kRealSize}},
      {"pixels overflowing 64 bits", {INT32_MAX, INT32_MAX, 54, kRealSize}},
      // Products that pass 2^32 and would wrap to a small size in 32 bits.
      {"pixels of exactly 4 GiB", {65536, 65536, 54, kRealSize}},
      {"top-down pixels of 4 GiB + 64 KiB", {65536, -65537, 54, kRealSize}},
      {"bfOffBits + pixels beyond 2 GB", {65536, 32767, 65537, kRealSize}},
      {"bfOffBits beyond 2 GB", {0, 1, 0x80000000u, kRealSize}},
      // The source holds 2 bytes after the header: no colour table of 3.
      {"bfOffBits beyond the source", {4, 2, 54 + 3, kRealSize}},
      {"bfOffBits far beyond the source", {65536, 2, 54 + (64u << 20), kRealSize}},
  };
  for (const Case& c : cases) {
    TMemoryStream source;
    WriteRle8File(source, c.header, {}, {4, 1});
    source.SetPosition(0);
    TMemoryStream working;
    working.SetSize(54);
    source.Read(working.Memory(), 54);
    EXPECT_THROW(ExpandRle8(working, source), EInvalidGraphic) << c.name;
    EXPECT_EQ(working.Size(), 54) << c.name;
    EXPECT_EQ(source.Position(), 54) << c.name;
  }
}

TEST(Rle8, ColourTableMayEndTheSource) {
  const Bytes out = Expand({4, 1, 58, kRealSize}, {}, {1, 2, 3, 4});
  EXPECT_EQ(Bytes(out.begin() + 54, out.end()), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
}

TEST(Rle8, AcceptsTheLargestFilesThatFit) {
  // A top-down image of INT32_MAX rows of width 0 has no pixel bytes: valid.
  TMemoryStream source;
  WriteRle8File(source, {0, -INT32_MAX, 54, kRealSize}, {}, {1, 1});
  source.SetPosition(0);
  const Bytes out = ExpandFrom(source);
  EXPECT_EQ(out.size(), 54u);
  EXPECT_EQ(GetLe(out, 22, 4), static_cast<uint32_t>(INT32_MAX));
}
