// A clock the test drives: sleeping advances the tick and the monotonic clock
// together, so waits run instantly and exactly.
#pragma once

#include <cstdint>
#include <functional>

#include "bridge/clock.h"

namespace test_support {

struct FakeClock {
  uint64_t tick = 1000000;
  int64_t monotonic_microseconds = 0;
  int sleeps = 0;
  uint32_t slept_ms = 0;
  std::function<void()> on_sleep;  // runs after each sleep: the peer's turn

  void advance(uint64_t ms) {
    tick += ms;
    monotonic_microseconds += static_cast<int64_t>(ms) * 1000;
  }

  bridge::Clock clock() {
    return bridge::Clock{[this] { return tick; }, [this] { return monotonic_microseconds; },
                         [this](uint32_t ms) {
                           ++sleeps;
                           slept_ms += ms;
                           advance(ms);
                           if (on_sleep) on_sleep();
                         }};
  }
};

}  // namespace test_support
