#include "til/gif_lzw.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace {
constexpr const char* kCannotRead = "The GIF file cannot be read: ";
constexpr uint32_t kTableSize = 4096;  // entries: codes of at most 12 bits
constexpr int kMaxCodeBits = 12;

std::string FrameText(uint32_t frame) { return "frame " + std::to_string(frame); }

// The file's bytes from an offset on, read a window at a time. The window
// starts small and grows, so that the many small images of a long
// animation cost a few bytes each, a large one few reads.
class ByteStream {
 public:
  ByteStream(const GifByteSource& source, uint64_t offset, uint32_t frame)
      : source_(source), start_(offset), frame_(frame) {}

  uint8_t Next() {
    if (at_ == filled_) Fill();
    return window_[at_++];
  }
  void Skip(size_t count) {
    while (count > 0) {
      if (at_ == filled_) Fill();
      const size_t take = std::min(count, filled_ - at_);
      at_ += take;
      count -= take;
    }
  }
  uint64_t Offset() const { return start_ + at_; }

 private:
  void Fill() {
    start_ += filled_;
    if (window_.size() < kLargestWindow) window_.resize(std::max(kFirstWindow, window_.size() * 2));
    filled_ = source_(start_, window_.data(), window_.size());
    at_ = 0;
    if (filled_ == 0) throw Exception(GifCutShortText(frame_));
  }

  static constexpr size_t kFirstWindow = 256;
  static constexpr size_t kLargestWindow = size_t{64} << 10;
  const GifByteSource& source_;
  std::vector<uint8_t> window_;
  uint64_t start_;  // the window's offset in the file
  size_t at_ = 0, filled_ = 0;
  uint32_t frame_;
};

// The codes of an image's data, from its sub-blocks.
class CodeReader {
 public:
  explicit CodeReader(ByteStream& in) : in_(in) {}

  // The next code of `bits` bits; false when the data ends first.
  bool Next(int bits, uint32_t& code) {
    while (held_ < bits) {
      if (block_left_ == 0) {
        block_left_ = in_.Next();
        if (block_left_ == 0) {
          ended_ = true;
          return false;
        }
      }
      --block_left_;
      bits_ |= uint32_t{in_.Next()} << held_;
      held_ += 8;
    }
    code = bits_ & ((1u << bits) - 1);
    bits_ >>= bits;
    held_ -= bits;
    return true;
  }
  // Skips what is left of the data, up to its length 0.
  void SkipRest() {
    if (ended_) return;
    in_.Skip(block_left_);
    for (uint8_t n = in_.Next(); n != 0; n = in_.Next()) in_.Skip(n);
    ended_ = true;
  }

 private:
  ByteStream& in_;
  size_t block_left_ = 0;  // bytes of the current sub-block not read yet
  uint32_t bits_ = 0;      // bits read and not used yet, the first lowest
  int held_ = 0;
  bool ended_ = false;
};
}  // namespace

std::string GifCutShortText(int64_t frame) {
  return std::string(kCannotRead) + "it is cut short" +
         (frame >= 0 ? ", in " + FrameText(static_cast<uint32_t>(frame)) : "");
}

GifImageExtent CheckGifImage(const GifByteSource& source, uint64_t offset, uint32_t frame) {
  ByteStream in(source, offset, frame);
  uint8_t head[9];
  for (uint8_t& b : head) b = in.Next();
  GifImageExtent image;
  image.left = head[0] | head[1] << 8;
  image.top = head[2] | head[3] << 8;
  image.width = head[4] | head[5] << 8;
  image.height = head[6] | head[7] << 8;
  const uint8_t flags = head[8];
  if (flags & 0x80) in.Skip(size_t{3} << ((flags & 7) + 1));
  const int code_size = in.Next();
  if (code_size < 2 || code_size > 8)
    throw Exception(std::string(kCannotRead) + FrameText(frame) + " has the LZW code size " +
                    std::to_string(code_size) + ", not 2 to 8");

  const uint64_t need = uint64_t(image.width) * uint64_t(image.height);
  uint64_t pixels = 0;
  CodeReader codes(in);
  const uint32_t clear = 1u << code_size, end = clear + 1;
  std::array<uint16_t, kTableSize> length;  // pixels of each entry's string
  std::fill_n(length.begin(), clear, uint16_t{1});
  int bits = code_size + 1;
  uint32_t next = clear + 2;
  bool first = true;  // no code since a clear: the next one adds no entry
  uint32_t last = 0;
  const auto ends_early = [&] {
    return Exception(std::string(kCannotRead) + "the compressed data of " + FrameText(frame) +
                     " ends after " + std::to_string(pixels) + " of its " + std::to_string(need) +
                     " pixels");
  };
  while (pixels < need) {
    uint32_t code = 0;
    if (!codes.Next(bits, code)) throw ends_early();
    if (code == clear) {
      bits = code_size + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (code == end) throw ends_early();
    uint32_t out = 0;
    if (first) {
      if (code > clear) break;  // broken: no string to stand for yet
      out = 1;
      first = false;
    } else {
      if (code < clear || (code > end && code < next))
        out = length[code];
      else if (code == next && next < kTableSize)
        out = length[last] + 1u;
      else
        break;  // broken: not defined yet
      if (next < kTableSize) {
        length[next] = static_cast<uint16_t>(length[last] + 1);
        ++next;
        if (next == 1u << bits && bits < kMaxCodeBits) ++bits;
      }
    }
    pixels += out;
    last = code;
  }
  if (pixels < need)
    throw Exception(std::string(kCannotRead) + "the compressed data of " + FrameText(frame) +
                    " is broken");
  codes.SkipRest();
  image.end = in.Offset();
  return image;
}
