/*
 * Converts the BMP headers between structs and little-endian bytes. The macros expand each field
 * list from bmp_layout.h into a reader and a writer, which pass every field to the lambda from
 * Getter or Putter. No struct is copied as a block, so compiler padding and host byte order don't
 * matter.
 */
#include "platform/bmp_layout.h"

#include <cstddef>
#include <type_traits>

namespace {

// Reads one field of 2 or 4 bytes at its offset.
auto Getter(const uint8_t* p) {
  return [p](size_t at, auto& v) {
    using T = std::remove_reference_t<decltype(v)>;
    // The field's own type picks the width, and the cast restores the sign: FE FF FF FF read into
    // biHeight gives -2.
    if constexpr (sizeof(T) == 2)
      v = static_cast<T>(GetLE16(p + at));
    else
      v = static_cast<T>(GetLE32(p + at));
  };
}

// Writes one field of 2 or 4 bytes at its offset.
auto Putter(uint8_t* p) {
  return [p](size_t at, const auto& v) {
    using T = std::remove_cvref_t<decltype(v)>;
    if constexpr (sizeof(T) == 2)
      PutLE16(p + at, static_cast<uint16_t>(v));
    else
      PutLE32(p + at, static_cast<uint32_t>(v));
  };
}

}  // namespace

// Each reader and writer walks its header's list of fields.
#define QUORVEL_BMP_FIELD(at, type, name, initial) field(at, h.name);
// QUORVEL_BMP_FIELD uses the names field and h, so both functions must declare them.
#define QUORVEL_BMP_READ_WRITE(Type, FIELDS)    \
  Type Read##Type(const uint8_t* p) {           \
    Type h;                                     \
    const auto field = Getter(p);               \
    FIELDS(QUORVEL_BMP_FIELD)                   \
    return h;                                   \
  }                                             \
  void Write##Type(uint8_t* p, const Type& h) { \
    const auto field = Putter(p);               \
    FIELDS(QUORVEL_BMP_FIELD)                   \
  }

QUORVEL_BMP_READ_WRITE(BmpFileHeader, QUORVEL_BMP_FILE_HEADER)
QUORVEL_BMP_READ_WRITE(BmpCoreHeader, QUORVEL_BMP_CORE_HEADER)
QUORVEL_BMP_READ_WRITE(BmpInfoHeader, QUORVEL_BMP_INFO_HEADER)
QUORVEL_BMP_READ_WRITE(BmpColorMasks, QUORVEL_BMP_COLOR_MASKS)

BmpHeaders ReadBmpHeaders(const uint8_t* p) {
  return {ReadBmpFileHeader(p), ReadBmpInfoHeader(p + kBmpFileHeaderSize)};
}
void WriteBmpHeaders(uint8_t* p, const BmpHeaders& h) {
  WriteBmpFileHeader(p, h.file);
  WriteBmpInfoHeader(p + kBmpFileHeaderSize, h.info);
}
