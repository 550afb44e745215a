// Little-endian fields of the files the tests build and read back (BMP
// headers, TIL headers), in any byte container: std::string (the frame
// tests' Bytes) or std::vector<uint8_t> (the BMP tests').
#pragma once

#include <cstddef>
#include <cstdint>

// Stores the low `bytes` bytes of v at p, least significant first.
inline void SetLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appends the low `bytes` bytes of v to out.
template <typename Bytes>
void PutLe(Bytes& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<typename Bytes::value_type>(v >> (8 * i)));
}

// Overwrites the `bytes` bytes of b at offset at.
template <typename Bytes>
void SetLe(Bytes& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    b.at(at + static_cast<size_t>(i)) = static_cast<typename Bytes::value_type>(v >> (8 * i));
}

// The value of the `bytes` bytes of b at offset at.
template <typename Bytes>
uint32_t GetLe(const Bytes& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)))) << (8 * i);
  return v;
}
