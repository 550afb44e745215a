#include "til/gif_make.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "lib/MzBackupWriter.h"
#include "lib/MzFindFile.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/find.h"
#include "til/frame_indices.h"
#include "til/gif_codec.h"
#include "til/gif_origin.h"
#include "til/gif_timing.h"
#include "til/origin_record.h"
#include "til/palette.h"
#include "til/run_context.h"
#include "til/til_format.h"
#include "til/til_source.h"

const char* const kGifSuffix = ".gif";

namespace {
// Frames are read in blocks of about this many bytes (at least one frame).
constexpr uint64_t kFrameBlockBytes = uint64_t{1} << 20;

// The rectangle of `frame` that differs from `before`, both width x height.
struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

Rect ChangedRect(const uint8_t* before, const uint8_t* frame, int width, int height) {
  const size_t w = static_cast<size_t>(width);
  int top = 0, bottom = height;
  while (top < bottom && std::memcmp(before + top * w, frame + top * w, w) == 0) ++top;
  // An unchanged frame still needs an image: one pixel, drawn as it is.
  if (top == bottom) return {0, 0, 1, 1};
  while (std::memcmp(before + (bottom - 1) * w, frame + (bottom - 1) * w, w) == 0) --bottom;
  int left = width, right = 0;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* a = before + y * w;
    const uint8_t* b = frame + y * w;
    int x = 0;
    while (x < left && a[x] == b[x]) ++x;
    left = std::min(left, x);
    int r = width;
    while (r > right && a[r - 1] == b[r - 1]) --r;
    right = std::max(right, r);
  }
  return {left, top, right - left, bottom - top};
}

std::vector<uint8_t> Buffer(uint64_t bytes) {
  if (bytes > SIZE_MAX) throw EOutOfMemory();
  try {
    return std::vector<uint8_t>(static_cast<size_t>(bytes));
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}

// The GIF's global colour table and each palette index's entry in it.
// Where every index the frames use is the palette's only index of its
// colour, the table holds just those colours, the most used first: a
// smaller table takes shorter codes, an image of the first few entries
// shorter still, and a pack finds each index again by its colour.
// Otherwise it is the whole palette, each index its own entry, so that
// duplicate colours keep their indices.
struct ColourTable {
  std::vector<RgbColour> colours;
  std::array<uint8_t, 256> entry{};
};

ColourTable TableFor(const PaletteColours& palette, const std::array<uint64_t, 256>& used) {
  ColourTable table;
  bool unique = true;
  for (int i = 0; i < 256; ++i)
    unique = unique && !(used[static_cast<size_t>(i)] && palette.Shared(static_cast<uint8_t>(i)));
  if (!unique) {
    for (int i = 0; i < 256; ++i) {
      table.colours.push_back(palette.Colour(static_cast<uint8_t>(i)));
      table.entry[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    return table;
  }
  std::vector<uint8_t> order;
  for (int i = 0; i < 256; ++i)
    if (used[static_cast<size_t>(i)]) order.push_back(static_cast<uint8_t>(i));
  std::stable_sort(order.begin(), order.end(),
                   [&](uint8_t a, uint8_t b) { return used[a] > used[b]; });
  for (uint8_t i : order) {
    table.entry[i] = static_cast<uint8_t>(table.colours.size());
    table.colours.push_back(palette.Colour(i));
  }
  size_t size = 2;
  while (size < table.colours.size()) size *= 2;
  table.colours.resize(size, 0);
  return table;
}

// The dictionary of a GIF compressor as giflib builds it: a code for each
// string met, in a table sized for the image and never cleared whole (each
// image's entries carry a generation of their own).
class LzwDictionary {
 public:
  // Starts an empty dictionary for an image of `pixels` pixels.
  void Start(size_t pixels) {
    size_t slots = 1024;
    while (slots < 2 * std::min<size_t>(pixels, kMaxCode) && slots < 8192) slots *= 2;
    if (slots > keys_.size()) {
      keys_.assign(slots, 0);
      codes_.resize(slots);
    }
    mask_ = static_cast<uint32_t>(std::min(slots, keys_.size()) - 1);
    ++generation_;
  }
  // Empties it, as the compressor does once its codes are all taken.
  void Clear() { ++generation_; }
  // The code of the string `code` continued by `pixel`, or -1.
  int Find(uint32_t code, uint8_t pixel) const {
    const uint64_t key = Key(code, pixel);
    for (uint32_t slot = Slot(code, pixel);; slot = (slot + 1) & mask_) {
      if (keys_[slot] == key) return codes_[slot];
      if (keys_[slot] >> 32 != generation_) return -1;
    }
  }
  void Add(uint32_t code, uint8_t pixel, uint32_t new_code) {
    uint32_t slot = Slot(code, pixel);
    while (keys_[slot] >> 32 == generation_) slot = (slot + 1) & mask_;
    keys_[slot] = Key(code, pixel);
    codes_[slot] = static_cast<uint16_t>(new_code);
  }

  static constexpr uint32_t kMaxCode = 4095;

 private:
  uint64_t Key(uint32_t code, uint8_t pixel) const {
    return uint64_t{generation_} << 32 | code << 8 | pixel;
  }
  uint32_t Slot(uint32_t code, uint8_t pixel) const {
    return ((code << 8 | pixel) * 2654435761u >> 13) & mask_;
  }
  std::vector<uint64_t> keys_;
  std::vector<uint16_t> codes_;
  uint32_t mask_ = 0;
  uint32_t generation_ = 0;
};

// The width of an image's first codes: one bit more than its highest entry
// needs, at least 2 (as GifEncoder::Encode writes it).
int CodeBits(const std::vector<uint8_t>& indices, int transparent) {
  int highest = std::max(transparent, 1);
  for (uint8_t index : indices) highest = std::max<int>(highest, index);
  int bits = 2;
  while ((1 << bits) <= highest) ++bits;
  return bits;
}

// The bits giflib's compressor writes for the image's indices, following
// its dictionary: the size of each way to store a frame, without encoding
// it. If `unchanged` is given, each pixel it marks may instead take
// transparent entry `t`, or its own where that is below `limit`: it takes
// the one that the dictionary continues the string being matched with (the
// compressor then takes both in one code), else `t`; `indices` gets the
// entries chosen.
uint64_t CompressedBits(std::vector<uint8_t>& indices, int bits, LzwDictionary& dictionary,
                        const std::vector<uint8_t>* unchanged = nullptr, uint8_t t = 0,
                        size_t limit = 0) {
  dictionary.Start(indices.size());
  const uint32_t first_free = (1u << bits) + 2;
  uint32_t next_code = first_free;
  int running_bits = bits + 1;
  uint32_t max_code = 1u << running_bits;
  uint64_t total = static_cast<uint64_t>(running_bits);  // the first clear code
  const auto emit = [&] {
    total += static_cast<uint64_t>(running_bits);
    if (next_code >= max_code && running_bits < 12) max_code = 1u << ++running_bits;
  };
  int64_t current = -1;  // the code of the string matched so far
  for (size_t i = 0; i < indices.size(); ++i) {
    uint8_t pixel = indices[i];
    if (unchanged && (*unchanged)[i]) {
      const uint8_t own = pixel;
      pixel = t;
      if (current >= 0 && own < limit && dictionary.Find(static_cast<uint32_t>(current), t) < 0 &&
          dictionary.Find(static_cast<uint32_t>(current), own) >= 0)
        pixel = own;
      indices[i] = pixel;
    }
    if (current < 0) {
      current = pixel;
      continue;
    }
    const int found = dictionary.Find(static_cast<uint32_t>(current), pixel);
    if (found >= 0) {
      current = found;
      continue;
    }
    emit();
    if (next_code >= LzwDictionary::kMaxCode) {
      emit();  // the clear code
      next_code = first_free;
      running_bits = bits + 1;
      max_code = 1u << running_bits;
      dictionary.Clear();
    } else {
      dictionary.Add(static_cast<uint32_t>(current), pixel, next_code++);
    }
    current = pixel;
  }
  emit();  // the last string
  emit();  // the end code
  return total;
}

// Writes the frames as images: the first whole, each later one as the
// rectangle that differs from what the viewer shows, a run of identical
// frames as one image that lasts the run.
class FrameWriter {
 public:
  FrameWriter(GifEncoder& encoder, const ColourTable& table, int width, int height, int delay)
      : encoder_(encoder),
        table_(table),
        width_(width),
        height_(height),
        delay_(delay),
        shown_(static_cast<size_t>(width) * static_cast<size_t>(height)),
        pending_(shown_.size()) {}

  void Add(const uint8_t* frame) {
    const size_t size = pending_.size();
    // A frame like the one before lengthens its image, as long as the
    // delay fits (a delay of 0 cannot count frames).
    if (has_pending_ && delay_ > 0 && pending_delay_ + delay_ <= kMaxGifDelay &&
        std::memcmp(pending_.data(), frame, size) == 0) {
      pending_delay_ += delay_;
      return;
    }
    Flush();
    std::memcpy(pending_.data(), frame, size);
    has_pending_ = true;
    pending_delay_ = delay_;
  }

  void Flush() {
    if (!has_pending_) return;
    encoder_.Put(first_ ? Whole() : Changes());
    first_ = false;
    has_pending_ = false;
    std::swap(shown_, pending_);
  }

 private:
  GifImage Start(const Rect& r) const {
    GifImage image;
    image.left = r.left;
    image.top = r.top;
    image.width = r.width;
    image.height = r.height;
    image.delay = pending_delay_;
    image.disposal = GifDisposal::kKeep;
    image.indices.resize(static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
    return image;
  }

  std::vector<uint8_t> Whole() {
    GifImage image = Start({0, 0, width_, height_});
    for (size_t i = 0; i < pending_.size(); ++i) image.indices[i] = table_.entry[pending_[i]];
    return encoder_.Encode(image);
  }

  // The pending frame over the one shown: its changed rectangle, stored in
  // the smallest of a few ways: every pixel as it is; with a transparent
  // entry (one no changed pixel needs), every unchanged pixel transparent;
  // each unchanged pixel transparent unless it continues the run of the
  // pixel before (which a compressor takes in one code); or only the
  // unchanged pixels whose entries would make the codes wider; or each
  // unchanged pixel transparent or its own, whichever continues the string
  // the compressor is matching (MatchUnchanged, in CompressedBits).
  std::vector<uint8_t> Changes() {
    const Rect r = ChangedRect(shown_.data(), pending_.data(), width_, height_);
    GifImage opaque = Start(r);
    std::array<bool, 256> drawn{};
    std::array<size_t, 256> kept{};
    const size_t w = static_cast<size_t>(width_);
    size_t at = 0;
    for (int y = r.top; y < r.top + r.height; ++y) {
      for (int x = r.left; x < r.left + r.width; ++x, ++at) {
        const size_t p = static_cast<size_t>(y) * w + static_cast<size_t>(x);
        const uint8_t entry = table_.entry[pending_[p]];
        opaque.indices[at] = entry;
        if (shown_[p] == pending_[p]) {
          ++kept[entry];
        } else {
          drawn[entry] = true;
        }
      }
    }
    // The transparent entry, one no changed pixel needs: the one most
    // unchanged pixels hold among those that keep the codes as short as the
    // changed pixels allow, else among all (the codes then one bit wider).
    // A rectangle whose every pixel changed has no use for one.
    size_t highest_drawn = 1;
    size_t unchanged_pixels = 0;
    for (size_t e = 0; e < table_.colours.size(); ++e) {
      if (drawn[e]) highest_drawn = e;
      unchanged_pixels += kept[e];
    }
    size_t short_limit = 2;
    while (short_limit <= highest_drawn) short_limit *= 2;
    int short_pick = -1;
    for (size_t end : {short_limit, table_.colours.size()}) {
      for (size_t e = 0; e < std::min(end, table_.colours.size()) && unchanged_pixels; ++e)
        if (!drawn[e] && (short_pick < 0 || kept[e] > kept[static_cast<size_t>(short_pick)]))
          short_pick = static_cast<int>(e);
      if (short_pick >= 0) break;
    }
    while (short_pick >= 0 && short_limit <= static_cast<size_t>(short_pick)) short_limit *= 2;
    // Each way is sized by following the compressor, and only the smallest
    // is encoded.
    GifImage best = opaque;
    uint64_t best_bits = CompressedBits(opaque.indices, CodeBits(opaque.indices, -1), dictionary_);
    const auto keep_smaller = [&](GifImage& image) {
      const uint64_t size =
          CompressedBits(image.indices, CodeBits(image.indices, image.transparent), dictionary_);
      if (size < best_bits) {
        best_bits = size;
        best = std::move(image);
      }
    };
    std::vector<uint8_t> unchanged(opaque.indices.size());
    at = 0;
    for (int y = r.top; y < r.top + r.height; ++y)
      for (int x = r.left; x < r.left + r.width; ++x, ++at) {
        const size_t p = static_cast<size_t>(y) * w + static_cast<size_t>(x);
        unchanged[at] = shown_[p] == pending_[p];
      }
    if (short_pick >= 0) {
      const auto t = static_cast<uint8_t>(short_pick);
      GifImage clear = opaque, runs = opaque, narrow = opaque, matched = opaque;
      clear.transparent = runs.transparent = narrow.transparent = matched.transparent = short_pick;
      for (at = 0; at < unchanged.size(); ++at) {
        if (!unchanged[at]) continue;
        clear.indices[at] = t;
        const uint8_t own = opaque.indices[at];
        if (at == 0 || runs.indices[at - 1] != own || own >= short_limit) runs.indices[at] = t;
        if (own >= short_limit) narrow.indices[at] = t;
      }
      int bits = 2;
      while ((size_t{1} << bits) < short_limit) ++bits;
      const uint64_t matched_bits =
          CompressedBits(matched.indices, bits, dictionary_, &unchanged, t, short_limit);
      if (matched_bits < best_bits) {
        best_bits = matched_bits;
        best = std::move(matched);
      }
      for (GifImage* image : {&clear, &runs, &narrow}) keep_smaller(*image);
    }
    return encoder_.Encode(best);
  }

  GifEncoder& encoder_;
  const ColourTable& table_;
  const int width_, height_, delay_;
  bool first_ = true;
  bool has_pending_ = false;
  int pending_delay_ = 0;
  // What the viewer shows once the last image is drawn, and the frame that
  // waits for its run to end, as palette indices.
  std::vector<uint8_t> shown_, pending_;
  LzwDictionary dictionary_;
};
}  // namespace

void MakeGifFiles(Disk& disk, const std::string& mask, int delay) {
  std::vector<std::string> names;
  {
    TMzFindFile search(disk, mask);
    while (search.FindAttributes(0, kFileAttributeDirectory)) names.push_back(search.FileName());
  }
  for (const std::string& name : names) MakeGif(disk, name, delay);
}

void MakeGif(Disk& disk, const std::string& til_name, int delay) {
  SetCurrentFile(til_name);
  const TilFileSource source(disk, til_name);
  const TilHeader header = ReadSourceHeader(source);
  CheckTilForUnpack(header, source.Size());
  if (header.FrameCount == 0) throw Exception("The TIL file holds no frames to make a GIF of");
  const int width = header.FrameWidth, height = header.FrameHeight;
  if (width == 0 || height == 0)
    throw Exception("The frames of the TIL file are " + FrameSizeText(width, height) +
                    " pixels: a GIF cannot show them");
  const std::unique_ptr<TBitmap> palette_image =
      LoadPaletteImage(disk, TPaletteRule::kExactly8Bits);
  const PaletteColours palette(palette_image->Format().colors);

  const uint64_t frame_size = TilFrameSize(header);
  const uint64_t block_frames =
      std::clamp<uint64_t>(kFrameBlockBytes / frame_size, 1, header.FrameCount);
  std::vector<uint8_t> block = Buffer(frame_size * block_frames);
  // Reads the frames a block at a time, handing each to `take`.
  const auto each_frame = [&](const auto& take) {
    for (uint32_t first = 0; first < header.FrameCount;) {
      const uint32_t count =
          static_cast<uint32_t>(std::min<uint64_t>(block_frames, header.FrameCount - first));
      source.ReadAt(block.data(), static_cast<size_t>(count * frame_size),
                    TilFrameOffset(header, first));
      for (uint32_t i = 0; i < count; ++i) take(block.data() + i * frame_size);
      first += count;
    }
  };
  // The indices the frames use decide the colour table, which comes first.
  std::array<uint64_t, 256> used{};
  each_frame([&](const uint8_t* frame) {
    for (uint64_t i = 0; i < frame_size; ++i) ++used[frame[i]];
  });
  const ColourTable table = TableFor(palette, used);

  // No GIF is written through a link, nor over a file with other names.
  TMzBackupWriter writer(disk, til_name + kGifSuffix, TargetLinks::kRefused);
  GifEncoder encoder([&](const uint8_t* bytes, size_t size) { writer.Write(bytes, size); }, width,
                     height, table.colours);
  if (delay > 0) encoder.PutComment(GifTimingComment(header.FrameCount, delay));
  // Where the GIF came from, so that packing it back never replaces a TIL
  // file that changed since, nor maps its colours through another palette.
  if (const std::optional<Sha256Digest> digest = DigestTilSource(source))
    encoder.PutComment(GifOriginComment(
        {source.Size(), *digest, PaletteDigest(palette_image->Format().colors)}));
  FrameWriter frames(encoder, table, width, height, delay);
  each_frame([&](const uint8_t* frame) { frames.Add(frame); });
  frames.Flush();
  encoder.Finish();
  writer.Commit();
}
