/*
 * Converts the six header bytes to a TilHeader and back, and derives the frames' sizes and offsets
 * from its three fields. TilFrameSize feeds TilFrameOffset, which in turn gives TilDataSize and
 * both checks their limits, so the layout arithmetic has one source. Nothing here keeps state.
 */
#include "til/til_format.h"

#include <string>

#include "platform/bmp_layout.h"
#include "platform/exceptions.h"

namespace {

std::string Dimensions(const TilHeader& header) {
  return FrameSizeText(header.FrameWidth, header.FrameHeight);
}

}  // namespace

TilHeader ReadTilHeader(const uint8_t* data, size_t size) {
  if (size < kTilHeaderSize)
    throw Exception("TIL data is truncated: the file has " + std::to_string(size) +
                    " bytes, fewer than its " + std::to_string(kTilHeaderSize) + "-byte header");
  TilHeader header;
  header.FrameCount = GetLE16(data + kTilFrameCountOffset);
  header.FrameWidth = GetLE16(data + kTilFrameWidthOffset);
  header.FrameHeight = GetLE16(data + kTilFrameHeightOffset);
  return header;
}

void WriteTilHeader(uint8_t* data, const TilHeader& header) {
  PutLE16(data + kTilFrameCountOffset, header.FrameCount);
  PutLE16(data + kTilFrameWidthOffset, header.FrameWidth);
  PutLE16(data + kTilFrameHeightOffset, header.FrameHeight);
}

uint64_t TilFrameSize(const TilHeader& header) {
  // Widening one factor makes the product 64-bit: two uint16_t would be multiplied as int, which
  // cannot hold 65535 x 65535.
  return uint64_t{header.FrameWidth} * header.FrameHeight;
}

uint64_t TilFrameOffset(const TilHeader& header, uint32_t index) {
  return kTilHeaderSize + uint64_t{index} * TilFrameSize(header);
}

// The offset just past the last frame is the size needed: 3 frames of 5 x 2 end at 6 + 3 x 10 =
// 36.
uint64_t TilDataSize(const TilHeader& header) { return TilFrameOffset(header, header.FrameCount); }

std::string FrameSizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

void CheckTilForUnpack(const TilHeader& header, uint64_t size) {
  const uint64_t need = TilDataSize(header);
  if (size >= need) return;
  const bool one = header.FrameCount == 1;
  throw Exception("TIL data is truncated: " + std::to_string(header.FrameCount) +
                  (one ? " frame of " : " frames of ") + Dimensions(header) +
                  (one ? " needs " : " need ") + std::to_string(need) + " bytes, the file has " +
                  std::to_string(size));
}

void CheckTilForPreview(const TilHeader& header, uint64_t size) {
  // Frame 1's offset is where frame 0 ends, whether or not the file has a frame 1: 6 + 1024 = 1030
  // for 32 x 32.
  const uint64_t need = TilFrameOffset(header, 1);
  if (size >= need) return;
  throw Exception("TIL data is truncated: the first frame of " + Dimensions(header) + " needs " +
                  std::to_string(need) + " bytes, the file has " + std::to_string(size));
}
