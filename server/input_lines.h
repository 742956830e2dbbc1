// The request lines of the server's input, read through a source that can wait
// with a time limit, so that a call that waits (for a person's approval, for an
// acknowledgement) can still hear its host.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace server {

// Where the bytes come from: standard input, or an in-memory stream in tests.
struct InputSource {
  // Reads at most `size` bytes into `buffer`, waiting for some at most
  // `timeout_ms` (negative: as long as it takes).
  std::function<platform::InputRead(char* buffer, size_t size, int32_t timeout_ms, size_t* count)>
      read;
};

// Standard input through the platform layer.
InputSource standardInput();

// The stream's bytes: all there at once, then the end; never a time-out.
InputSource streamInput(std::istream& in);

enum class LineRead {
  line,       // a line, without its line feed
  too_large,  // a line that did not fit in memory, skipped up to its line feed
  timed_out,  // no whole line within the wait
  end,        // the input ended
};

struct InputLines {
  explicit InputLines(InputSource input) : source(std::move(input)) {}

  InputSource source;
  std::string pending;  // bytes read; those from `taken` on are not yet a line taken
  size_t taken = 0;
  bool discarding = false;  // within a line too large for memory: skip to its line feed
  bool ended = false;

  // The next line. A last line without a line feed is still a line.
  LineRead next(std::string* line, int32_t timeout_ms = -1);
};

}  // namespace server
