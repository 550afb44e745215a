// SHA-256 from nettle, fed a piece at a time: what the round trip's record
// of a TIL file, its palette and its frame files holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The 32 bytes of a SHA-256 digest.
using Sha256Digest = std::array<uint8_t, 32>;

// One running hash; Final() ends it.
class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  Sha256Digest Final();

 private:
  // nettle's sha256_ctx, kept here without its header.
  alignas(8) unsigned char context_[128];
};

// The digest of one run of bytes.
Sha256Digest Sha256Of(const void* data, size_t size);

// The digest as 64 lowercase hexadecimal digits.
std::string DigestHex(const Sha256Digest& digest);
