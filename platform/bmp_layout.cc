#include "platform/bmp_layout.h"

#include <cstddef>
#include <type_traits>

namespace {

// Each header's fields with their offsets, listed once: the readers and the
// writers walk the same list.
template <typename Header, typename Field>
void FileHeaderFields(Header& h, Field field) {
  field(0, h.bfType[0]);
  field(1, h.bfType[1]);
  field(2, h.bfSize);
  field(6, h.bfReserved1);
  field(8, h.bfReserved2);
  field(10, h.bfOffBits);
}

template <typename Header, typename Field>
void CoreHeaderFields(Header& h, Field field) {
  field(0, h.bcSize);
  field(4, h.bcWidth);
  field(6, h.bcHeight);
  field(8, h.bcPlanes);
  field(10, h.bcBitCount);
}

template <typename Header, typename Field>
void InfoHeaderFields(Header& h, Field field) {
  field(0, h.biSize);
  field(4, h.biWidth);
  field(8, h.biHeight);
  field(12, h.biPlanes);
  field(14, h.biBitCount);
  field(16, h.biCompression);
  field(20, h.biSizeImage);
  field(24, h.biXPelsPerMeter);
  field(28, h.biYPelsPerMeter);
  field(32, h.biClrUsed);
  field(36, h.biClrImportant);
}

template <typename Masks, typename Field>
void ColorMaskFields(Masks& m, Field field) {
  field(0, m.red);
  field(4, m.green);
  field(8, m.blue);
}

// Reads one field of 1, 2 or 4 bytes at its offset.
auto Getter(const uint8_t* p) {
  return [p](size_t at, auto& v) {
    using T = std::remove_reference_t<decltype(v)>;
    if constexpr (sizeof(T) == 1) v = p[at];
    else if constexpr (sizeof(T) == 2) v = static_cast<T>(GetLE16(p + at));
    else v = static_cast<T>(GetLE32(p + at));
  };
}

// Writes one field of 1, 2 or 4 bytes at its offset.
auto Putter(uint8_t* p) {
  return [p](size_t at, const auto& v) {
    using T = std::remove_cvref_t<decltype(v)>;
    if constexpr (sizeof(T) == 1) p[at] = static_cast<uint8_t>(v);
    else if constexpr (sizeof(T) == 2) PutLE16(p + at, static_cast<uint16_t>(v));
    else PutLE32(p + at, static_cast<uint32_t>(v));
  };
}

}  // namespace

BmpFileHeader ReadBmpFileHeader(const uint8_t* p) {
  BmpFileHeader h;
  FileHeaderFields(h, Getter(p));
  return h;
}
void WriteBmpFileHeader(uint8_t* p, const BmpFileHeader& h) { FileHeaderFields(h, Putter(p)); }

BmpCoreHeader ReadBmpCoreHeader(const uint8_t* p) {
  BmpCoreHeader h;
  CoreHeaderFields(h, Getter(p));
  return h;
}
void WriteBmpCoreHeader(uint8_t* p, const BmpCoreHeader& h) { CoreHeaderFields(h, Putter(p)); }

BmpInfoHeader ReadBmpInfoHeader(const uint8_t* p) {
  BmpInfoHeader h;
  InfoHeaderFields(h, Getter(p));
  return h;
}
void WriteBmpInfoHeader(uint8_t* p, const BmpInfoHeader& h) { InfoHeaderFields(h, Putter(p)); }

BmpColorMasks ReadBmpColorMasks(const uint8_t* p) {
  BmpColorMasks m;
  ColorMaskFields(m, Getter(p));
  return m;
}
void WriteBmpColorMasks(uint8_t* p, const BmpColorMasks& m) { ColorMaskFields(m, Putter(p)); }
