// Base64 through CryptBinaryToStringA: standard alphabet, "=" padding, no line breaks.

// clang-format off
#include <windows.h>  // first: the headers below build on it
#include <wincrypt.h>
// clang-format on

#include <exception>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr DWORD kBase64NoLineBreaks = 0x40000001;  // CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF

}  // namespace

std::string base64Encode(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  if (data == nullptr || size > MAXDWORD) return {};
  const DWORD length = static_cast<DWORD>(size);
  try {
    DWORD characters = 0;
    if (!CryptBinaryToStringA(data, length, kBase64NoLineBreaks, nullptr, &characters) ||
        characters == 0) {
      return {};
    }
    std::string text(characters, '\0');
    DWORD written = characters;
    if (!CryptBinaryToStringA(data, length, kBase64NoLineBreaks, &text[0], &written)) return {};
    // The size asked for includes the terminating NUL, which is not part of the text.
    if (written < text.size()) text.resize(written);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  } catch (const std::exception&) {
    return {};  // no room for the text
  }
}

}  // namespace platform
