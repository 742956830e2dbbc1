// SHA-256 and HMAC-SHA-256 on Windows, by the system's cryptography (BCrypt).
// clang-format off
#include <windows.h>  // first: the headers below build on it
#include <bcrypt.h>
// clang-format on

#include "platform/platform.h"

namespace platform {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

// One digest by the provider opened with `flags` (0, or BCRYPT_ALG_HANDLE_HMAC_FLAG
// with a key).
bool digestWith(ULONG flags, const void* key, size_t key_size, const void* data, size_t size,
                Sha256Digest* digest) {
  if (key_size > 0xFFFFFFFFu) return false;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!succeeded(
          BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, flags))) {
    return false;
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool done = succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0,
                                         static_cast<PUCHAR>(const_cast<void*>(key)),
                                         static_cast<ULONG>(key_size), 0));
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (done && size > 0) {
    const ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    done = succeeded(BCryptHashData(hash, bytes, chunk, 0));
    bytes += chunk;
    size -= chunk;
  }
  done = done &&
         succeeded(BCryptFinishHash(hash, digest->data(), static_cast<ULONG>(digest->size()), 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return done;
}

}  // namespace

bool sha256(const void* data, size_t size, Sha256Digest* digest) {
  return digestWith(0, nullptr, 0, data, size, digest);
}

bool hmacSha256(const void* key, size_t key_size, const void* data, size_t size,
                Sha256Digest* digest) {
  return digestWith(BCRYPT_ALG_HANDLE_HMAC_FLAG, key, key_size, data, size, digest);
}

}  // namespace platform
