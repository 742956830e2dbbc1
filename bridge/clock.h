// The clocks the link runs on. The system tick stamps and ages snapshots and paces
// request writes; the monotonic clock bounds waits. Tests drive both.
#pragma once

#include <cstdint>
#include <functional>

namespace bridge {

struct Clock {
  std::function<uint64_t()> tick;                   // ms since boot, shared with the peer
  std::function<int64_t()> monotonic_microseconds;  // for deadlines only
  std::function<void(uint32_t)> sleep_milliseconds;
};

// The operating system's clocks.
Clock systemClock();

}  // namespace bridge
