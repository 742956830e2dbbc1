// SHA-256 and HMAC-SHA-256 on POSIX, by OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/platform.h"

namespace platform {

bool sha256(const void* data, size_t size, Sha256Digest* digest) {
  unsigned int length = 0;
  return EVP_Digest(data, size, digest->data(), &length, EVP_sha256(), nullptr) == 1 &&
         length == digest->size();
}

bool hmacSha256(const void* key, size_t key_size, const void* data, size_t size,
                Sha256Digest* digest) {
  if (key_size > static_cast<size_t>(INT32_MAX)) return false;
  // An empty key is still a key; OpenSSL takes a null pointer for "no new key".
  static const unsigned char kNoBytes = 0;
  if (key_size == 0) key = &kNoBytes;
  unsigned int length = 0;
  return HMAC(EVP_sha256(), key, static_cast<int>(key_size),
              static_cast<const unsigned char*>(data), size, digest->data(), &length) != nullptr &&
         length == digest->size();
}

}  // namespace platform
