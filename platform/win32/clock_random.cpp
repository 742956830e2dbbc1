// Clocks, sleeping and random bytes on Windows.

// clang-format off
#include <windows.h>  // first: the headers below build on it
#include <bcrypt.h>
// clang-format on

#include <climits>

#include "platform/platform.h"

namespace platform {

uint64_t systemTick() { return GetTickCount64(); }

int64_t monotonicMicroseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
      !QueryPerformanceCounter(&counter)) {
    return static_cast<int64_t>(GetTickCount64()) * 1000;
  }
  // Whole seconds and the remainder apart, so the product cannot overflow.
  const int64_t ticks = counter.QuadPart;
  const int64_t per_second = frequency.QuadPart;
  return ticks / per_second * 1000000 + ticks % per_second * 1000000 / per_second;
}

void sleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

int64_t utcMilliseconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // 100 ns intervals since 1601-01-01; 11644473600 s lie between then and 1970.
  const int64_t intervals =
      static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  return intervals / 10000 - 11644473600000;
}

bool randomBytes(void* out, size_t size) {
  auto* bytes = static_cast<PUCHAR>(out);
  // One call takes at most ULONG_MAX bytes.
  while (size > 0) {
    const ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace platform
