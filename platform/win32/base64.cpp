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

bool appendBase64(const uint8_t* data, size_t size, std::string* text) {
  if (size == 0) return true;
  if (data == nullptr || size > MAXDWORD) return false;
  const DWORD length = static_cast<DWORD>(size);
  DWORD characters = 0;
  if (!CryptBinaryToStringA(data, length, kBase64NoLineBreaks, nullptr, &characters) ||
      characters == 0) {
    return false;
  }
  const size_t start = text->size();
  try {
    // The size asked for includes the terminating NUL, which is not part of the text.
    text->resize(start + characters);
  } catch (const std::exception&) {
    return false;  // no room for the text
  }
  DWORD written = characters;
  if (!CryptBinaryToStringA(data, length, kBase64NoLineBreaks, &(*text)[start], &written)) {
    text->resize(start);
    return false;
  }
  size_t end = start + (written < characters ? written : characters);
  while (end > start && (*text)[end - 1] == '\0') --end;
  text->resize(end);
  return true;
}

}  // namespace platform
