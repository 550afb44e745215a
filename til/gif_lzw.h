// A check of one GIF image's descriptor and compressed data, made on the
// file's bytes before the GIF library decodes them. giflib is lenient where
// a reader must not be: it takes a code that is not defined yet and makes up
// pixels for it, and a descriptor whose data is missing fails there with no
// error code. This check runs the same decoding state as giflib (table
// size, code width), counting the pixels each code stands for without
// making them, and refuses what Pillow refuses ("broken data stream") and
// data that ends before the image's last pixel.
//
// An image, from its descriptor on (the byte 0x2C that introduces it is
// read already):
//   u16 LE left, top, width, height; flags: 0x80 a local colour table of
//   3 x 2^((flags & 7) + 1) bytes follows, 0x40 interlaced;
//   the LZW code size s, 2 to 8 (giflib takes no more; the format asks for
//   at least 2);
//   sub-blocks: a length n (1 to 255), n bytes; a length 0 ends the data.
// The sub-blocks' bytes are one stream of codes, least significant bit
// first, each `bits` wide, from s + 1 up to 12:
//   - clear = 2^s empties the table: bits = s + 1, the next entry clear + 2;
//   - end = clear + 1 ends the data;
//   - a code below clear is one pixel of that index;
//   - the first code after a clear (or at the start) must be such a pixel;
//     every later one adds an entry at `next` (while next < 4096): the
//     string of the code before, plus the first pixel of this code's string;
//     the code may be `next` itself (the string before plus its own first
//     pixel) but nothing beyond; once next reaches 2^bits, bits grows by 1
//     (at most 12).
// The image is whole once width x height pixels are out; what follows up to
// the data's length 0 is skipped, as giflib and Pillow skip it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Reads up to `count` bytes at `offset` of the file into `to`; returns how
// many it read, fewer only at the end of the file. Raises on a failed read.
using GifByteSource = std::function<size_t(uint64_t offset, uint8_t* to, size_t count)>;

// What the check learnt of an image.
struct GifImageExtent {
  int left = 0, top = 0, width = 0, height = 0;
  uint64_t end = 0;  // the offset after its data's length 0
};

// Checks the image whose descriptor starts at `offset`. Raises Exception
// ("The GIF file cannot be read: ...", naming frame `frame`, counted from 0)
// when the file ends within the image, the code size is not 2 to 8, a code
// is not defined, or the data ends before the image's last pixel.
GifImageExtent CheckGifImage(const GifByteSource& source, uint64_t offset, uint32_t frame);

// The message of a GIF file that ends too soon, within frame `frame`, or
// outside any frame when `frame` is negative.
std::string GifCutShortText(int64_t frame);
