// SHA-256 from the system's Cryptography API: Next Generation (bcrypt.dll),
// present since Windows Vista: no library to ship or build.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/sha256.h"

namespace {
// The provider, opened once for the process; CNG lets several threads make
// hashes of one provider at once.
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    return opened;
  }();
  return provider;
}

BCRYPT_HASH_HANDLE Handle(const unsigned char* context) {
  BCRYPT_HASH_HANDLE handle;
  std::memcpy(&handle, context, sizeof handle);
  return handle;
}
}  // namespace

Sha256::Sha256() {
  BCRYPT_HASH_HANDLE handle = nullptr;
  // The hash's object is allocated by the system (Windows 7 and later).
  if (!Provider() ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(Provider(), &handle, nullptr, 0, nullptr, 0, 0)))
    throw EOutOfResources();
  std::memcpy(context_, &handle, sizeof handle);
}

Sha256::~Sha256() { ::BCryptDestroyHash(Handle(context_)); }

void Sha256::Update(const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // CNG takes a 32-bit count at a time.
  while (size > 0) {
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(size, ULONG_MAX));
    if (!BCRYPT_SUCCESS(::BCryptHashData(Handle(context_), const_cast<PUCHAR>(bytes), piece, 0)))
      throw EOutOfResources();
    bytes += piece;
    size -= piece;
  }
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest;
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(Handle(context_), digest.data(),
                                         static_cast<ULONG>(digest.size()), 0)))
    throw EOutOfResources();
  return digest;
}
