// The GIF file format behind a small interface: an encoder that writes an
// animation to a byte sink and a decoder that reads one image at a time,
// each as the format stores it (no composition, no colour mapping). The
// codec itself is a library's (giflib, on Linux and Windows alike); a build
// without one has neither, and GifCodecAvailable() says so.
//
// A GIF file, as far as these two use it:
//   "GIF89a", the logical screen (u16 LE width, height; flags with the size
//   of the global colour table, 2^(n+1) RGB triples; the background colour
//   index), the global colour table, then blocks until the trailer 0x3B:
//   - extensions 0x21: the NETSCAPE2.0 application block (loop count, 0 =
//     forever) and a graphic control block before an image (disposal
//     method, delay in hundredths of a second, transparent colour index);
//   - images 0x2C: a rectangle on the screen (u16 left, top, width,
//     height), an optional local colour table, interlace flag, then the
//     LZW-compressed indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bmp_pixel.h"

class Disk;

// What happens to an image's rectangle after it was shown, before the next
// image is drawn (the graphic control block's disposal method).
enum class GifDisposal : uint8_t {
  kNone = 0,        // unspecified: left as it is
  kKeep = 1,        // left in place
  kBackground = 2,  // cleared to the background
  kPrevious = 3,    // put back as it was before the image
};

// One image of a GIF file as stored: its rectangle, its colour table (the
// local one, else the global one; empty when it has neither), the indices
// of its pixels rows from the top (interlaced images already put in order),
// and the graphic control block that came before it.
struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<RgbColour> colours;
  std::vector<uint8_t> indices;
  GifDisposal disposal = GifDisposal::kNone;
  int transparent = -1;  // the transparent colour index, or -1
  int delay = 0;         // hundredths of a second
};

// False in a build without a GIF codec; every encoder and decoder then
// raises the Exception kGifUnavailableText.
bool GifCodecAvailable();
extern const char* const kGifUnavailableText;

// Takes the encoded bytes; raises on failure, and the encoder passes the
// exception on.
using GifSink = std::function<void(const uint8_t*, size_t)>;

// Writes a looping animation whose images all use one global colour table.
class GifEncoder {
 public:
  // Writes the header, the logical screen with the global colour table (2
  // to 256 colours, a power of two) and the block that loops the animation
  // forever.
  GifEncoder(GifSink sink, int width, int height, const std::vector<RgbColour>& colours);
  GifEncoder(GifSink sink, int width, int height, const RgbColour (&colours)[256]);
  ~GifEncoder();
  GifEncoder(const GifEncoder&) = delete;
  GifEncoder& operator=(const GifEncoder&) = delete;

  // The bytes of one image (its graphic control block, descriptor and
  // compressed indices, every index below the table's size), encoded in
  // memory and not yet written, so that a caller can keep the smaller of
  // two ways to store a frame. Its colour table is unused.
  std::vector<uint8_t> Encode(const GifImage& image);
  // Writes bytes that Encode made.
  void Put(const std::vector<uint8_t>& encoded);
  // Writes one image that leaves its rectangle in place: the rectangle at
  // (left, top) of width x height taken from `pixels`, rows `stride` bytes
  // apart, shown for `delay` hundredths of a second.
  void PutImage(int left, int top, int width, int height, const uint8_t* pixels, size_t stride,
                int delay);
  // Writes a comment block (at most 255 bytes of text).
  void PutComment(const std::string& text);
  // Writes the trailer and ends the file.
  void Finish();

  struct State;

 private:
  void PutHead(int width, int height, const std::vector<RgbColour>& colours);
  std::unique_ptr<State> state_;
};

// Reads a GIF file one image at a time, without holding more than one.
class GifDecoder {
 public:
  // Opens the file on the disk and reads its logical screen. Raises
  // EOSError when the file cannot be read and Exception when it is no GIF file.
  GifDecoder(Disk& disk, const std::string& file_name);
  ~GifDecoder();
  GifDecoder(const GifDecoder&) = delete;
  GifDecoder& operator=(const GifDecoder&) = delete;

  int Width() const;
  int Height() const;
  // The global colour table, empty when there is none, and the index of
  // the background colour in it.
  const std::vector<RgbColour>& GlobalColours() const;
  int Background() const;
  // The texts of the comment blocks read so far (the first 16, each its
  // first sub-block, at most 255 bytes).
  const std::vector<std::string>& Comments() const;

  // Reads the next image into `image`; false after the last one. Each
  // image's descriptor and data are checked first (til/gif_lzw.h): an image
  // cut short, or whose data does not hold its every pixel from defined
  // codes, raises Exception naming it (counted from 0), before its pixels
  // are sized.
  bool NextImage(GifImage& image);
  // Reads past the next image without decoding its pixels (its rectangle
  // is still read into `image`, its data checked as above); false after the
  // last one.
  bool SkipImage(GifImage& image);

  struct State;

 private:
  std::unique_ptr<State> state_;
};
