#include "platform/sha256.h"

#include <nettle/sha2.h>

#include <new>

namespace {
static_assert(sizeof(sha256_ctx) <= 128 && alignof(sha256_ctx) <= 8);
static_assert(SHA256_DIGEST_SIZE == std::tuple_size_v<Sha256Digest>);

sha256_ctx* Context(unsigned char* bytes) {
  return std::launder(reinterpret_cast<sha256_ctx*>(bytes));
}
}  // namespace

Sha256::Sha256() { sha256_init(new (context_) sha256_ctx); }

void Sha256::Update(const void* data, size_t size) {
  sha256_update(Context(context_), size, static_cast<const uint8_t*>(data));
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest;
  sha256_digest(Context(context_), digest.size(), digest.data());
  return digest;
}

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
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}
