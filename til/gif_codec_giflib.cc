// The GIF codec of giflib. giflib is C: an exception must not cross it, so
// the callbacks that read and write bytes keep a failure and report a short
// count, and the caller raises it once giflib has returned.
#include "til/gif_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "lib/MzSysUtils.h"
#include "platform/exceptions.h"
#include "til/gif_lzw.h"

const char* const kGifUnavailableText = "This build of Quorvel cannot read or write GIF files";

bool GifCodecAvailable() { return true; }

namespace {
// The NETSCAPE2.0 application block that makes an animation loop: sub-block
// 1, then the loop count (u16 LE), 0 for forever.
constexpr GifByteType kLoopApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
constexpr GifByteType kLoopForever[] = {1, 0, 0};
// Rows of an interlaced image are stored in four passes: every 8th row
// from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
constexpr int kInterlaceStart[] = {0, 4, 2, 1};
constexpr int kInterlaceStep[] = {8, 8, 4, 2};

RgbColour ColourOf(const GifColorType& c) {
  return RgbColour{c.Red} << 16 | RgbColour{c.Green} << 8 | c.Blue;
}

// giflib's text for an error code. It has none for some codes it sets (a
// damaged image, data that ends too soon) and none for 0, which a failed
// read of an image's code size leaves: a null text must never reach a
// std::string.
std::string ErrorText(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "the GIF library's error " + std::to_string(code);
}

std::vector<RgbColour> ColoursOf(const ColorMapObject* map) {
  std::vector<RgbColour> colours;
  if (!map || !map->Colors) return colours;
  for (int i = 0; i < map->ColorCount; ++i) colours.push_back(ColourOf(map->Colors[i]));
  return colours;
}
}  // namespace

// --- Encoder -----------------------------------------------------------------

struct GifEncoder::State {
  GifSink sink;
  GifFileType* gif = nullptr;
  // A second file that images are encoded into, in memory, before they are
  // written (or dropped for a smaller way to store the same frame).
  GifFileType* scratch = nullptr;
  std::vector<uint8_t> scratch_bytes;
  std::exception_ptr failure;
  bool discarding = false;

  // Raises the failure the sink met, else giflib's error.
  [[noreturn]] void Raise(int code) {
    if (failure) std::rethrow_exception(failure);
    if (code == E_GIF_ERR_NOT_ENOUGH_MEM) throw EOutOfMemory();
    throw Exception("The GIF file could not be written: " + ErrorText(code));
  }
  void Check(int result) {
    if (result == GIF_ERROR) Raise(gif ? gif->Error : E_GIF_ERR_WRITE_FAILED);
  }
  void CheckScratch(int result) {
    if (result == GIF_ERROR) Raise(scratch ? scratch->Error : E_GIF_ERR_WRITE_FAILED);
  }
  void Close() {
    int error = 0;
    discarding = true;
    if (gif) EGifCloseFile(gif, &error);
    if (scratch) EGifCloseFile(scratch, &error);
    gif = scratch = nullptr;
  }
};

namespace {
int WriteToSink(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* state = static_cast<GifEncoder::State*>(gif->UserData);
  if (state->discarding) return count;
  if (state->failure) return 0;
  try {
    state->sink(bytes, static_cast<size_t>(count));
  } catch (...) {
    state->failure = std::current_exception();
    return 0;
  }
  return count;
}

int WriteToScratch(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* state = static_cast<GifEncoder::State*>(gif->UserData);
  if (state->discarding) return count;
  try {
    state->scratch_bytes.insert(state->scratch_bytes.end(), bytes, bytes + count);
  } catch (...) {
    state->failure = std::current_exception();
    return 0;
  }
  return count;
}

std::vector<RgbColour> TableOf(const RgbColour (&colours)[256]) {
  return std::vector<RgbColour>(std::begin(colours), std::end(colours));
}
}  // namespace

GifEncoder::GifEncoder(GifSink sink, int width, int height, const RgbColour (&colours)[256])
    : GifEncoder(std::move(sink), width, height, TableOf(colours)) {}

GifEncoder::GifEncoder(GifSink sink, int width, int height, const std::vector<RgbColour>& colours)
    : state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
  int error = 0;
  state_->gif = EGifOpen(state_.get(), WriteToSink, &error);
  if (!state_->gif) state_->Raise(error);
  try {
    state_->scratch = EGifOpen(state_.get(), WriteToScratch, &error);
    if (!state_->scratch) state_->Raise(error);
    PutHead(width, height, colours);
  } catch (...) {
    // No destructor runs for an object whose constructor failed.
    state_->Close();
    throw;
  }
}

void GifEncoder::PutHead(int width, int height, const std::vector<RgbColour>& colours) {
  std::vector<GifColorType> table;
  for (RgbColour c : colours)
    table.push_back({static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                     static_cast<GifByteType>(c)});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(table.size()), table.data());
  if (!map) throw EOutOfMemory();
  const int bits = map->BitsPerPixel;
  // The extensions below need the 89a version of the format.
  EGifSetGifVersion(state_->gif, true);
  EGifSetGifVersion(state_->scratch, true);
  int put = EGifPutScreenDesc(state_->gif, width, height, bits, 0, map);
  const int scratch_put = EGifPutScreenDesc(state_->scratch, width, height, bits, 0, map);
  GifFreeMapObject(map);
  state_->Check(put);
  state_->CheckScratch(scratch_put);
  state_->scratch_bytes.clear();
  state_->Check(EGifPutExtensionLeader(state_->gif, APPLICATION_EXT_FUNC_CODE));
  state_->Check(EGifPutExtensionBlock(state_->gif, sizeof kLoopApplication, kLoopApplication));
  state_->Check(EGifPutExtensionBlock(state_->gif, sizeof kLoopForever, kLoopForever));
  state_->Check(EGifPutExtensionTrailer(state_->gif));
}

GifEncoder::~GifEncoder() { state_->Close(); }

std::vector<uint8_t> GifEncoder::Encode(const GifImage& image) {
  state_->scratch_bytes.clear();
  GraphicsControlBlock control{};
  control.DisposalMode = static_cast<int>(image.disposal);
  control.UserInputFlag = false;
  control.DelayTime = image.delay;
  control.TransparentColor = image.transparent >= 0 ? image.transparent : NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  GifFileType* gif = state_->scratch;
  state_->CheckScratch(
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
  // The codes start one bit wider than the highest index the image holds
  // needs, not the table: an image of 8 entries out of 256 takes 4-bit
  // codes. giflib takes that width from the global table's bits when the
  // image starts, so the scratch file's table is told the image's.
  int highest = std::max(image.transparent, 1);
  for (uint8_t index : image.indices) highest = std::max<int>(highest, index);
  int bits = 1;
  while ((1 << bits) <= highest) ++bits;
  const int table_bits = gif->SColorMap->BitsPerPixel;
  gif->SColorMap->BitsPerPixel = std::min(bits, table_bits);
  const int described =
      EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, false, nullptr);
  gif->SColorMap->BitsPerPixel = table_bits;
  state_->CheckScratch(described);
  const size_t width = static_cast<size_t>(image.width);
  for (int y = 0; y < image.height; ++y) {
    // giflib takes the row as writable: it masks each index to the table's
    // size, which changes none of ours.
    auto* row = const_cast<GifPixelType*>(image.indices.data() + static_cast<size_t>(y) * width);
    state_->CheckScratch(EGifPutLine(gif, row, image.width));
  }
  return std::move(state_->scratch_bytes);
}

void GifEncoder::Put(const std::vector<uint8_t>& encoded) {
  // The bytes go past giflib, which holds nothing back between images.
  if (state_->failure) std::rethrow_exception(state_->failure);
  state_->sink(encoded.data(), encoded.size());
}

void GifEncoder::PutImage(int left, int top, int width, int height, const uint8_t* pixels,
                          size_t stride, int delay) {
  GifImage image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  image.delay = delay;
  image.disposal = GifDisposal::kKeep;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    image.indices.insert(image.indices.end(), row, row + width);
  }
  Put(Encode(image));
}

void GifEncoder::PutComment(const std::string& text) {
  state_->Check(EGifPutComment(state_->gif, text.substr(0, 255).c_str()));
}

void GifEncoder::Finish() {
  int error = 0;
  GifFileType* gif = state_->gif;
  state_->gif = nullptr;  // closed whatever the outcome
  if (EGifCloseFile(gif, &error) == GIF_ERROR) state_->Raise(error);
  state_->Close();
}

// --- Decoder -----------------------------------------------------------------

struct GifDecoder::State {
  State(Disk& disk, const std::string& file_name) : file(disk, file_name) {}
  TMzFileReader file;
  // giflib asks for a few bytes at a time: the file is read in blocks.
  static constexpr size_t kReadBlock = size_t{64} << 10;
  std::vector<uint8_t> buffer;
  size_t block_used = 0, block_filled = 0;
  uint64_t position = 0;   // of the block's end in the file
  bool cut_short = false;  // giflib asked for bytes past the end of the file
  GifFileType* gif = nullptr;
  std::exception_ptr failure;
  std::vector<RgbColour> global;
  uint32_t images = 0;  // descriptors read so far
  // The file's bytes for the check of each image, served from the block
  // giflib reads when they are in it.
  const GifByteSource source = [this](uint64_t offset, uint8_t* to, size_t count) {
    return ReadForCheck(offset, to, count);
  };
  // The comments kept: a file of many holds nothing more for the program.
  static constexpr size_t kMaxComments = 16;
  std::vector<std::string> comments;

  [[noreturn]] void Raise(int code) {
    if (failure) std::rethrow_exception(failure);
    if (code == D_GIF_ERR_NOT_ENOUGH_MEM) throw EOutOfMemory();
    if (cut_short) throw Exception(GifCutShortText(-1));
    throw Exception("The GIF file cannot be read: " + ErrorText(code));
  }
  void Check(int result) {
    if (result == GIF_ERROR) Raise(gif->Error);
  }
  // Reads the extensions and images up to the next image's descriptor,
  // taking the graphic control block into `image`; false at the trailer.
  bool NextDescriptor(GifImage& image);
  // Drops what giflib keeps of every image read, so that memory does not
  // grow with the number of images.
  void ForgetImages() {
    GifFreeSavedImages(gif);
    gif->ImageCount = 0;
  }
  // The offset in the file of the next byte giflib reads.
  uint64_t Consumed() const { return position - (block_filled - block_used); }
  size_t ReadForCheck(uint64_t offset, uint8_t* to, size_t count) {
    const uint64_t size = file.Size();
    if (offset >= size) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
    const uint64_t block_start = position - block_filled;
    if (offset >= block_start && offset + n <= position)
      std::memcpy(to, buffer.data() + (offset - block_start), n);
    else
      file.ReadAt(to, n, offset);
    return n;
  }
};

namespace {
int ReadFromFile(GifFileType* gif, GifByteType* bytes, int count) {
  auto* state = static_cast<GifDecoder::State*>(gif->UserData);
  if (state->failure) return 0;
  try {
    int done = 0;
    while (done < count) {
      if (state->block_used == state->block_filled) {
        const uint64_t size = state->file.Size();
        const uint64_t left = size - std::min(state->position, size);
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(left, GifDecoder::State::kReadBlock));
        if (n == 0) {
          state->cut_short = true;
          break;
        }
        state->buffer.resize(GifDecoder::State::kReadBlock);
        state->file.ReadAt(state->buffer.data(), n, state->position);
        state->position += n;
        state->block_used = 0;
        state->block_filled = n;
      }
      const size_t take =
          std::min(state->block_filled - state->block_used, static_cast<size_t>(count - done));
      std::memcpy(bytes + done, state->buffer.data() + state->block_used, take);
      state->block_used += take;
      done += static_cast<int>(take);
    }
    return done;
  } catch (...) {
    state->failure = std::current_exception();
    return 0;
  }
}
}  // namespace

GifDecoder::GifDecoder(Disk& disk, const std::string& file_name)
    : state_(std::make_unique<State>(disk, file_name)) {
  int error = 0;
  state_->gif = DGifOpen(state_.get(), ReadFromFile, &error);
  if (!state_->gif) state_->Raise(error);
  try {
    state_->global = ColoursOf(state_->gif->SColorMap);
  } catch (...) {
    DGifCloseFile(state_->gif, &error);
    throw;
  }
}

GifDecoder::~GifDecoder() {
  if (!state_->gif) return;
  int error = 0;
  DGifCloseFile(state_->gif, &error);
}

int GifDecoder::Width() const { return state_->gif->SWidth; }
int GifDecoder::Height() const { return state_->gif->SHeight; }
const std::vector<RgbColour>& GifDecoder::GlobalColours() const { return state_->global; }
int GifDecoder::Background() const { return state_->gif->SBackGroundColor; }
const std::vector<std::string>& GifDecoder::Comments() const { return state_->comments; }

bool GifDecoder::State::NextDescriptor(GifImage& image) {
  image = GifImage();
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    Check(DGifGetRecordType(gif, &record));
    if (record == TERMINATE_RECORD_TYPE) return false;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      Check(DGifGetExtension(gif, &code, &block));
      if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
          throw Exception("The GIF file cannot be read: a graphic control block is damaged");
        image.disposal = control.DisposalMode >= 0 && control.DisposalMode <= 3
                             ? static_cast<GifDisposal>(control.DisposalMode)
                             : GifDisposal::kNone;  // undefined methods: as viewers, left alone
        image.transparent = control.TransparentColor;
        image.delay = control.DelayTime;
      } else if (code == COMMENT_EXT_FUNC_CODE && block && comments.size() < kMaxComments) {
        comments.emplace_back(reinterpret_cast<const char*>(block + 1), block[0]);
      }
      while (block) Check(DGifGetExtensionNext(gif, &block));
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) {
      // The whole image is checked before giflib reads any of it: its
      // data then holds every pixel, each from a defined code.
      CheckGifImage(source, Consumed(), images++);
      Check(DGifGetImageDesc(gif));
      const GifImageDesc& desc = gif->Image;
      image.left = desc.Left;
      image.top = desc.Top;
      image.width = desc.Width;
      image.height = desc.Height;
      image.colours = desc.ColorMap ? ColoursOf(desc.ColorMap) : global;
      ForgetImages();
      return true;
    }
    // giflib reports any other byte as an error itself.
    Raise(D_GIF_ERR_WRONG_RECORD);
  }
}

bool GifDecoder::NextImage(GifImage& image) {
  if (!state_->NextDescriptor(image)) return false;
  const size_t width = static_cast<size_t>(image.width);
  image.indices.resize(width * static_cast<size_t>(image.height));
  if (image.width == 0 || image.height == 0) {
    // No pixels; the data that follows still ends with its terminator.
    GifByteType* block = nullptr;
    int code_size = 0;
    state_->Check(DGifGetCode(state_->gif, &code_size, &block));
    while (block) state_->Check(DGifGetCodeNext(state_->gif, &block));
    return true;
  }
  const bool interlaced = state_->gif->Image.Interlace;
  for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
    const int start = interlaced ? kInterlaceStart[pass] : 0;
    const int step = interlaced ? kInterlaceStep[pass] : 1;
    for (int y = start; y < image.height; y += step)
      state_->Check(DGifGetLine(state_->gif, image.indices.data() + static_cast<size_t>(y) * width,
                                image.width));
  }
  return true;
}

bool GifDecoder::SkipImage(GifImage& image) {
  if (!state_->NextDescriptor(image)) return false;
  GifByteType* block = nullptr;
  int code_size = 0;
  state_->Check(DGifGetCode(state_->gif, &code_size, &block));
  while (block) state_->Check(DGifGetCodeNext(state_->gif, &block));
  return true;
}
