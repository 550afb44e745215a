// SHA-256 from nettle: Debian's nettle-dev natively, nettle's own SHA-256
// files from Debian's source package in the static 32-bit build
// (cmake/nettle.cmake). nettle picks the CPU's SHA instructions where it
// has them.
#include <nettle/sha2.h>

#include <new>

#include "platform/sha256.h"

namespace {
static_assert(sizeof(sha256_ctx) <= 128 && alignof(sha256_ctx) <= 8);
static_assert(SHA256_DIGEST_SIZE == std::tuple_size_v<Sha256Digest>);

sha256_ctx* Context(unsigned char* bytes) {
  return std::launder(reinterpret_cast<sha256_ctx*>(bytes));
}
}  // namespace

Sha256::Sha256() { sha256_init(new (context_) sha256_ctx); }

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
  sha256_update(Context(context_), size, static_cast<const uint8_t*>(data));
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest;
  sha256_digest(Context(context_), digest.size(), digest.data());
  return digest;
}
