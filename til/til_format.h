// The TIL container: a 6-byte header and equally sized frames of 8-bit
// palette indices, read from the file a block of whole frames at a time.
//
//   offset 0  u16 LE  FrameCount   number of frames
//   offset 2  u16 LE  FrameWidth   pixels per row of every frame
//   offset 4  u16 LE  FrameHeight  rows of every frame
//   offset 6  FrameCount x FrameWidth x FrameHeight bytes: the frames, one
//             after another, each row by row from the top, one byte per
//             pixel, no padding. Trailing bytes are ignored.
//
// Sizes and offsets are 64-bit: a frame of 65535 x 65535 is 4,294,836,225
// bytes and 65535 of them pass 2^32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kTilFrameCountOffset = 0;
constexpr size_t kTilFrameWidthOffset = 2;
constexpr size_t kTilFrameHeightOffset = 4;
constexpr size_t kTilHeaderSize = 6;

// The three header fields, as stored.
struct TilHeader {
  uint16_t FrameCount = 0;
  uint16_t FrameWidth = 0;
  uint16_t FrameHeight = 0;
};

// Reads the header from the first bytes of a loaded file. Raises Exception
// when fewer than kTilHeaderSize bytes are given.
TilHeader ReadTilHeader(const uint8_t* data, size_t size);
// Writes the header into the first kTilHeaderSize bytes of `data`.
void WriteTilHeader(uint8_t* data, const TilHeader& header);

// Bytes of one frame: FrameWidth x FrameHeight.
uint64_t TilFrameSize(const TilHeader& header);

// File offset of frame `index` (0-based): 6 + index x frame size.
uint64_t TilFrameOffset(const TilHeader& header, uint32_t index);

// Bytes that a file needs to hold all its frames: 6 + FrameCount x frame size.
uint64_t TilDataSize(const TilHeader& header);

// A frame's size as the messages give it: "640 x 480".
std::string FrameSizeText(int width, int height);

// Checks a loaded file of `size` bytes against its header, before any frame
// is read. Raises Exception naming the sizes when the file is too short:
// for unpacking, to hold every frame; for a preview, to hold frame 0 (its
// FrameCount is not consulted).
void CheckTilForUnpack(const TilHeader& header, uint64_t size);
void CheckTilForPreview(const TilHeader& header, uint64_t size);
