// Clocks, sleeping and random bytes on Linux.
#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace platform {

uint64_t systemTick() {
  // CLOCK_BOOTTIME keeps counting through suspend, like the Windows tick.
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  // Rounds down to whole milliseconds: 12 s and 345678901 ns give 12345.
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// Counts from steady_clock's own epoch, so only the difference between two readings means
// anything; setting the wall clock does not disturb it.
int64_t monotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void sleepMilliseconds(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int64_t utcMilliseconds() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool randomBytes(void* out, size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  size_t filled = 0;
  while (filled < size) {
    // getrandom may give fewer bytes than asked for, so each round asks only for the rest, after
    // what is already filled.
    ssize_t got = getrandom(bytes + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // The buffer may be partly filled by now; its content counts only on true.
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace platform
