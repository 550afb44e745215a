// A build without a GIF codec: the GIF modes are refused, naming the reason,
// before anything is read or written.
#include "til/gif_codec.h"

#include "platform/exceptions.h"

// Every constructor here throws the text below, so no encoder or decoder object comes to exist.
// The other members only give the linker a definition and return empty values.
const char* const kGifUnavailableText = "This build of Quorvel cannot read or write GIF files";

bool GifCodecAvailable() { return false; }

// Empty but complete, so that the destructors defaulted below can delete a state.
struct GifEncoder::State {};
struct GifDecoder::State {};

GifEncoder::GifEncoder(GifSink, int, int, const RgbColour (&)[256]) {
  throw Exception(kGifUnavailableText);
}
// The sink is dropped without being called, so no byte reaches the output.
GifEncoder::GifEncoder(GifSink, int, int, const std::vector<RgbColour>&) {
  throw Exception(kGifUnavailableText);
}
GifEncoder::~GifEncoder() = default;
void GifEncoder::PutImage(int, int, int, int, const uint8_t*, size_t, int) {}
std::vector<uint8_t> GifEncoder::Encode(const GifImage&) { return {}; }
void GifEncoder::Put(const std::vector<uint8_t>&) {}
void GifEncoder::PutComment(const std::string&) {}
void GifEncoder::Finish() {}
void GifEncoder::PutHead(int, int, const std::vector<RgbColour>&) {}

GifDecoder::GifDecoder(Disk&, const std::string&) { throw Exception(kGifUnavailableText); }
GifDecoder::~GifDecoder() = default;
int GifDecoder::Width() const { return 0; }
int GifDecoder::Height() const { return 0; }
// The result is a reference, so it needs a vector that outlives the call.
const std::vector<RgbColour>& GifDecoder::GlobalColours() const {
  static const std::vector<RgbColour> none;
  return none;
}
int GifDecoder::Background() const { return 0; }
const std::vector<std::string>& GifDecoder::Comments() const {
  static const std::vector<std::string> none;
  return none;
}
// False is also the answer at a file's trailer: no more images.
bool GifDecoder::NextImage(GifImage&) { return false; }
bool GifDecoder::SkipImage(GifImage&) { return false; }
