/*
 * Hashes a single buffer in one call, and turns a digest into hexadecimal text and back.
 */
#include "platform/sha256.h"

Sha256Digest Sha256Of(const void* data, size_t size) {
  Sha256 hash;
  hash.Update(data, size);
  return hash.Final();
}

std::string DigestHex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t byte : digest) {
    // The high half goes first: 0xAF becomes "af".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::optional<Sha256Digest> ParseDigestHex(std::string_view text) {
  Sha256Digest digest{};
  // Checked before the loop, which reads text[2 * i + 1] without a bounds test.
  if (text.size() != digest.size() * 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Marks a character that is no digit; capitals end here too, so each digest has just one
    // accepted spelling.
    return -1;
  };
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return digest;
}
