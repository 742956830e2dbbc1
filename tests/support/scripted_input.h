// Input for the request loop that arrives over time on a fake clock: each chunk
// becomes readable at its moment; waiting for it sleeps the clock (so the peer
// takes its turns meanwhile).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "server/input_lines.h"
#include "support/fake_clock.h"

namespace test_support {

struct ScriptedInput {
  explicit ScriptedInput(FakeClock& clock) : time(clock) {}

  struct Chunk {
    int64_t at_us;  // on the fake monotonic clock
    std::string bytes;
  };
  FakeClock& time;
  std::deque<Chunk> chunks;
  // After the last chunk: the input stays open (waits time out) until a read
  // without a time limit, which ends it.
  bool stays_open = true;

  // `bytes` readable `after_ms` after the previous chunk (or the start).
  void add(int64_t after_ms, std::string bytes) {
    const int64_t base = chunks.empty() ? time.monotonic_microseconds : chunks.back().at_us;
    chunks.push_back({base + after_ms * 1000, std::move(bytes)});
  }

  server::InputSource source() {
    return {[this](char* buffer, size_t size, int32_t timeout_ms, size_t* count) {
      *count = 0;
      const bridge::Clock clock = time.clock();
      if (chunks.empty()) {
        if (!stays_open || timeout_ms < 0) return platform::InputRead::ended;
        if (timeout_ms > 0) clock.sleep_milliseconds(static_cast<uint32_t>(timeout_ms));
        return platform::InputRead::timed_out;
      }
      Chunk& next = chunks.front();
      const int64_t due_ms = (next.at_us - time.monotonic_microseconds + 999) / 1000;
      if (due_ms > 0) {
        if (timeout_ms >= 0 && timeout_ms < due_ms) {
          if (timeout_ms > 0) clock.sleep_milliseconds(static_cast<uint32_t>(timeout_ms));
          return platform::InputRead::timed_out;
        }
        clock.sleep_milliseconds(static_cast<uint32_t>(due_ms));
      }
      *count = std::min(size, next.bytes.size());
      std::memcpy(buffer, next.bytes.data(), *count);
      next.bytes.erase(0, *count);
      if (next.bytes.empty()) chunks.pop_front();
      return platform::InputRead::data;
    }};
  }
};

}  // namespace test_support
