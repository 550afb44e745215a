/*
 * Checks the header reader, the size and offset arithmetic and the two size checks on plain
 * values, without opening a file. The size checks run through MessageOf, which turns a raised
 * Exception into its text, so that accepted and refused sizes are compared alike as strings.
 * ExpectMessages applies that to a table of sizes, chosen largely at the exact limit and one byte
 * below it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "til/til_format.h"

namespace {

std::vector<uint8_t> Header(uint16_t count, uint16_t width, uint16_t height) {
  return {static_cast<uint8_t>(count),  static_cast<uint8_t>(count >> 8),
          static_cast<uint8_t>(width),  static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
}

// Only Exception is caught; anything else thrown escapes to the test. An empty result stands for
// acceptance, which works because the messages of both checks are never empty.
std::string MessageOf(void (*check)(const TilHeader&, uint64_t), const TilHeader& header,
                      uint64_t size) {
  try {
    check(header, size);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// A header, the size of the file it heads, and what the check says of it.
struct SizeCase {
  TilHeader header;
  uint64_t size;
  const char* message;  // empty: accepted
};

void ExpectMessages(void (*check)(const TilHeader&, uint64_t), const std::vector<SizeCase>& cases) {
  for (const SizeCase& c : cases)
    EXPECT_EQ(MessageOf(check, c.header, c.size), c.message)
        << c.header.FrameCount << " frames, " << c.size << " bytes";
}

}  // namespace

TEST(TilFormat, ReadsLittleEndianFields) {
  // Low byte first, 0x34 0x12 is 0x1234; read the other way it would be 0x3412. The seventh byte
  // lies past the header and must not affect the fields.
  const std::vector<uint8_t> bytes = {0x34, 0x12, 0x05, 0x00, 0xFF, 0xFF, 0xAA};
  const TilHeader h = ReadTilHeader(bytes.data(), bytes.size());
  EXPECT_EQ(h.FrameCount, 0x1234);
  EXPECT_EQ(h.FrameWidth, 5);
  EXPECT_EQ(h.FrameHeight, 65535);
}

TEST(TilFormat, RefusesDataShorterThanHeader) {
  const std::vector<uint8_t> bytes = Header(1, 2, 3);
  for (size_t size = 0; size < kTilHeaderSize; ++size) {
    try {
      ReadTilHeader(bytes.data(), size);
      // ADD_FAILURE does not end the test, so the remaining sizes are still tried after one is
      // wrongly accepted.
      ADD_FAILURE() << "accepted " << size << " bytes";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "TIL data is truncated: the file has " + std::to_string(size) +
                                 " bytes, fewer than its 6-byte header");
    }
  }
  EXPECT_NO_THROW(ReadTilHeader(bytes.data(), kTilHeaderSize));
}

TEST(TilFormat, FramesFollowTheHeaderWithoutGaps) {
  const TilHeader h{3, 5, 2};  // width 5: rows are not padded to 4
  EXPECT_EQ(TilFrameSize(h), 10u);
  EXPECT_EQ(TilFrameOffset(h, 0), 6u);
  EXPECT_EQ(TilFrameOffset(h, 1), 16u);
  EXPECT_EQ(TilFrameOffset(h, 2), 26u);
  EXPECT_EQ(TilDataSize(h), 36u);
}

TEST(TilFormat, LargestFramesDoNotOverflow) {
  const TilHeader h{65535, 65535, 65535};
  EXPECT_EQ(TilFrameSize(h), 4294836225u);
  EXPECT_EQ(TilFrameOffset(h, 65534), 6ull + 65534ull * 4294836225ull);
  EXPECT_EQ(TilDataSize(h), 6ull + 65535ull * 4294836225ull);
  // UINT32_MAX bytes hold one such frame but not all 65535. Were the need cut to 32 bits, it would
  // come out as 196613 and this size would pass.
  EXPECT_NE(MessageOf(CheckTilForUnpack, h, UINT32_MAX), "");
  // The limit is 6 + 4294836225 = 4294836231 bytes: one less is refused, the exact size accepted.
  EXPECT_NE(MessageOf(CheckTilForPreview, h, 4294836230u), "");
  EXPECT_EQ(MessageOf(CheckTilForPreview, h, 4294836231u), "");
}

TEST(TilFormat, EmptyFramesAllStartAtTheHeaderEnd) {
  // Either side being zero makes the frame size 0, so the header's 6 bytes satisfy both checks
  // whatever the count.
  for (const TilHeader h : {TilHeader{4, 0, 7}, TilHeader{4, 7, 0}}) {
    EXPECT_EQ(TilFrameSize(h), 0u);
    EXPECT_EQ(TilFrameOffset(h, 3), 6u);
    EXPECT_EQ(MessageOf(CheckTilForUnpack, h, 6), "");
    EXPECT_EQ(MessageOf(CheckTilForPreview, h, 6), "");
  }
}

TEST(TilFormat, UnpackNeedsEveryFrame) {
  // 12 frames of 32 x 32 need 6 + 12 x 1024 = 12294 bytes, so 12293 is one short. The single 5 x 3
  // frame, needing 6 + 15 = 21, covers the singular wording.
  ExpectMessages(
      CheckTilForUnpack,
      {
          {{12, 32, 32}, 12294, ""},
          {{12, 32, 32}, 20000, ""},  // trailing bytes are ignored
          {{0, 32, 32}, 6, ""},       // no frames: the header alone is well formed
          {{12, 32, 32},
           5000,
           "TIL data is truncated: 12 frames of 32 x 32 need 12294 bytes, the file has 5000"},
          {{12, 32, 32},
           12293,
           "TIL data is truncated: 12 frames of 32 x 32 need 12294 bytes, the file has 12293"},
          {{1, 5, 3},
           20,
           "TIL data is truncated: 1 frame of 5 x 3 needs 21 bytes, the file has 20"},
      });
}

TEST(TilFormat, PreviewNeedsOnlyTheFirstFrame) {
  ExpectMessages(
      CheckTilForPreview,
      {
          {{12, 32, 32}, 1030, ""},  // later frames missing: not read in a preview
          {{12, 32, 32},
           1029,
           "TIL data is truncated: the first frame of 32 x 32 needs 1030 bytes, the file has 1029"},
          // FrameCount is not consulted: 0 frames still need frame 0's bytes.
          {{0, 32, 32},
           6,
           "TIL data is truncated: the first frame of 32 x 32 needs 1030 bytes, the file has 6"},
          {{0, 32, 32}, 1030, ""},
      });
}
