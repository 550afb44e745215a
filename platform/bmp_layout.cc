#include "platform/bmp_layout.h"

BmpFileHeader ReadBmpFileHeader(const uint8_t* p) {
  BmpFileHeader h;
  h.bfType[0] = p[0];
  h.bfType[1] = p[1];
  h.bfSize = GetLE32(p + 2);
  h.bfReserved1 = GetLE16(p + 6);
  h.bfReserved2 = GetLE16(p + 8);
  h.bfOffBits = GetLE32(p + 10);
  return h;
}

void WriteBmpFileHeader(uint8_t* p, const BmpFileHeader& h) {
  p[0] = h.bfType[0];
  p[1] = h.bfType[1];
  PutLE32(p + 2, h.bfSize);
  PutLE16(p + 6, h.bfReserved1);
  PutLE16(p + 8, h.bfReserved2);
  PutLE32(p + 10, h.bfOffBits);
}

BmpCoreHeader ReadBmpCoreHeader(const uint8_t* p) {
  BmpCoreHeader h;
  h.bcSize = GetLE32(p);
  h.bcWidth = GetLE16(p + 4);
  h.bcHeight = GetLE16(p + 6);
  h.bcPlanes = GetLE16(p + 8);
  h.bcBitCount = GetLE16(p + 10);
  return h;
}

void WriteBmpCoreHeader(uint8_t* p, const BmpCoreHeader& h) {
  PutLE32(p, h.bcSize);
  PutLE16(p + 4, h.bcWidth);
  PutLE16(p + 6, h.bcHeight);
  PutLE16(p + 8, h.bcPlanes);
  PutLE16(p + 10, h.bcBitCount);
}

BmpInfoHeader ReadBmpInfoHeader(const uint8_t* p) {
  BmpInfoHeader h;
  h.biSize = GetLE32(p);
  h.biWidth = GetLEI32(p + 4);
  h.biHeight = GetLEI32(p + 8);
  h.biPlanes = GetLE16(p + 12);
  h.biBitCount = GetLE16(p + 14);
  h.biCompression = GetLE32(p + 16);
  h.biSizeImage = GetLE32(p + 20);
  h.biXPelsPerMeter = GetLEI32(p + 24);
  h.biYPelsPerMeter = GetLEI32(p + 28);
  h.biClrUsed = GetLE32(p + 32);
  h.biClrImportant = GetLE32(p + 36);
  return h;
}

void WriteBmpInfoHeader(uint8_t* p, const BmpInfoHeader& h) {
  PutLE32(p, h.biSize);
  PutLE32(p + 4, static_cast<uint32_t>(h.biWidth));
  PutLE32(p + 8, static_cast<uint32_t>(h.biHeight));
  PutLE16(p + 12, h.biPlanes);
  PutLE16(p + 14, h.biBitCount);
  PutLE32(p + 16, h.biCompression);
  PutLE32(p + 20, h.biSizeImage);
  PutLE32(p + 24, static_cast<uint32_t>(h.biXPelsPerMeter));
  PutLE32(p + 28, static_cast<uint32_t>(h.biYPelsPerMeter));
  PutLE32(p + 32, h.biClrUsed);
  PutLE32(p + 36, h.biClrImportant);
}

BmpColorMasks ReadBmpColorMasks(const uint8_t* p) {
  return BmpColorMasks{GetLE32(p), GetLE32(p + 4), GetLE32(p + 8)};
}

void WriteBmpColorMasks(uint8_t* p, const BmpColorMasks& m) {
  PutLE32(p, m.red);
  PutLE32(p + 4, m.green);
  PutLE32(p + 8, m.blue);
}
