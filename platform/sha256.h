// SHA-256, fed a piece at a time: what the round trip's record of a TIL
// file, its palette and its frame files holds. Linux takes it from nettle
// (sha256_linux.cc), Windows from the system's CNG (sha256_windows.cc,
// BCrypt): both well kept, neither written here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The 32 bytes of a SHA-256 digest.
using Sha256Digest = std::array<uint8_t, 32>;

// One running hash; Final() ends it.
class Sha256 {
 public:
  // Raises EOutOfResources where the system cannot start a hash.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, size_t size);
  Sha256Digest Final();

 private:
  // The system's state of the hash, kept here without its header: nettle's
  // sha256_ctx, or the handle of a CNG hash.
  alignas(8) unsigned char context_[128];
};

// The digest of one run of bytes.
Sha256Digest Sha256Of(const void* data, size_t size);

// The digest as 64 lowercase hexadecimal digits.
std::string DigestHex(const Sha256Digest& digest);
// The digest of such digits; nothing for any other text (another length,
// a capital letter, a character that is no digit).
std::optional<Sha256Digest> ParseDigestHex(std::string_view text);
