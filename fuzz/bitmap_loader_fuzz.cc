// The bitmap loader on arbitrary bytes. Every input must load or fail with
// an exception of the program's family; never crash, hang, leak or touch
// memory it does not own. Beyond that:
//  - the same file placed after some other bytes of a stream loads the same
//    (or fails with the same message);
//  - a loaded bitmap that has pixels is saved to a file, and that file loads
//    back into an equal bitmap.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/MzGraphics.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

// The result of one load: a bitmap, or the message of the exception.
struct Outcome {
  std::unique_ptr<TBitmap> bitmap;
  std::string error;
};

Outcome Load(const uint8_t* data, size_t size, size_t prefix, TBitmapUse use) {
  TMemoryStream source;
  const std::vector<uint8_t> junk(prefix, 0xA5);
  if (prefix) source.WriteBuffer(junk.data(), static_cast<int32_t>(prefix));
  if (size) source.WriteBuffer(data, static_cast<int32_t>(size));
  source.SetPosition(static_cast<int64_t>(prefix));
  Outcome out;
  try {
    out.bitmap.reset(LoadBitmapFromStream(source, nullptr, use));
  } catch (const Exception& e) {
    out.error = e.Message();
    if (out.error.empty()) out.error = "(empty message)";
  }
  return out;
}

// Only an indexed image's colour table is part of the image; a table beside
// 16- to 32-bit pixels is a hint that saved files drop.
bool SameColors(const TBitmapFormat& a, const TBitmapFormat& b) {
  if (a.bit_count > 8) return true;
  if (a.colors.size() != b.colors.size()) return false;
  for (size_t i = 0; i < a.colors.size(); ++i)
    if (a.colors[i].blue != b.colors[i].blue || a.colors[i].green != b.colors[i].green ||
        a.colors[i].red != b.colors[i].red)
      return false;
  return true;
}

// Equal in everything a saved file carries.
bool SameImage(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  if (a.PixelFormat() != b.PixelFormat() || a.HandleType() != b.HandleType()) return false;
  const TBitmapFormat& fa = a.Format();
  const TBitmapFormat& fb = b.Format();
  if (fa.bit_count != fb.bit_count || !SameColors(fa, fb)) return false;
  if ((fa.compression == BI_BITFIELDS) != (fb.compression == BI_BITFIELDS)) return false;
  if (fa.compression == BI_BITFIELDS && std::memcmp(fa.masks, fb.masks, sizeof fa.masks) != 0)
    return false;
  if (a.Empty() || a.HandleType() == bmDDB) return true;
  if (a.RowStride() != b.RowStride()) return false;
  const size_t block = static_cast<size_t>(a.RowStride() * a.Height());
  return std::memcmp(a.Bits(), b.Bits(), block) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An RLE8 image may describe a huge picture in a few bytes, and an image
  // load must then expand it; a palette load, which needs only the colour
  // table, must not, and has the outcome of an image load of the same
  // headers. Such inputs are loaded as a palette.
  const TBitmapUse use = IsHugeRle8(data, size) ? TBitmapUse::Palette : TBitmapUse::Image;
  Outcome plain = Load(data, size, 0, use);

  // The file's place in the stream changes nothing.
  Outcome shifted = Load(data, size, 3, use);
  FUZZ_CHECK(plain.error == shifted.error);
  if (plain.bitmap) {
    FUZZ_CHECK(shifted.bitmap);
    FUZZ_CHECK(SameImage(*plain.bitmap, *shifted.bitmap));
    FUZZ_CHECK(plain.bitmap->Format().header_variant == shifted.bitmap->Format().header_variant);
  }
  if (!plain.bitmap) return 0;

  TBitmap& bitmap = *plain.bitmap;
  if (bitmap.Empty() || bitmap.HandleType() == bmDDB) return 0;

  const std::string file_name = ScratchFolder() + "loaded.bmp";
  bitmap.SaveToFile(file_name);  // a failure here is a finding: the folder is ours
  std::unique_ptr<TBitmap> again(LoadBitmapFromFile(file_name, nullptr));
  FUZZ_CHECK(SameImage(bitmap, *again));
  return 0;
}
