#include "server/input_lines.h"

#include <new>
#include <string_view>
#include <utility>

namespace server {
namespace {

constexpr size_t kReadChunk = 65536;

}  // namespace

InputSource standardInput() {
  return {[](char* buffer, size_t size, int32_t timeout_ms, size_t* count) {
    return platform::readStandardInput(buffer, size, timeout_ms, count);
  }};
}

InputSource streamInput(std::istream& in) {
  return {[&in](char* buffer, size_t size, int32_t, size_t* count) {
    in.read(buffer, static_cast<std::streamsize>(size));
    *count = static_cast<size_t>(in.gcount());
    return *count > 0 ? platform::InputRead::data : platform::InputRead::ended;
  }};
}

LineRead InputLines::next(std::string* line, int32_t timeout_ms) {
  char chunk[kReadChunk];
  for (;;) {
    const size_t feed = pending.find('\n', taken);
    if (feed != std::string::npos) {
      const size_t start = taken;
      taken = feed + 1;
      if (discarding) {
        discarding = false;
        return LineRead::too_large;
      }
      try {
        if (start == 0 && feed >= pending.size() - taken) {
          // A line that fills the buffer is handed over, not copied: a line
          // of many megabytes must not be held twice.
          std::string rest = pending.substr(taken);
          line->swap(pending);
          line->resize(feed);
          pending = std::move(rest);
          taken = 0;
        } else {
          // With room for the line feed that the preparation for the reader
          // puts after it, so that it is not copied again for one byte.
          line->reserve(feed - start + 1);
          line->assign(pending, start, feed - start);
        }
      } catch (const std::bad_alloc&) {
        std::string().swap(*line);
        return LineRead::too_large;
      }
      return LineRead::line;
    }
    // Only the unfinished line is kept.
    pending.erase(0, taken);
    taken = 0;
    if (ended) {
      if (discarding) {
        discarding = false;
        std::string().swap(pending);
        return LineRead::too_large;
      }
      if (pending.empty()) return LineRead::end;
      *line = std::move(pending);
      pending.clear();
      return LineRead::line;
    }
    size_t count = 0;
    const platform::InputRead read = source.read(chunk, sizeof chunk, timeout_ms, &count);
    if (read == platform::InputRead::timed_out) return LineRead::timed_out;
    if (read == platform::InputRead::ended) {
      ended = true;
      continue;
    }
    if (discarding) {
      // Only what follows the line feed is kept.
      const std::string_view got(chunk, count);
      const size_t end = got.find('\n');
      if (end != std::string_view::npos) pending.assign(got.substr(end));
      continue;
    }
    try {
      pending.append(chunk, count);
    } catch (const std::bad_alloc&) {
      // The line in progress is lost; the rest of it is skipped as it comes.
      std::string().swap(pending);
      discarding = true;
      const std::string_view got(chunk, count);
      const size_t end = got.find('\n');
      if (end != std::string_view::npos) pending.assign(got.substr(end));
    }
    // After bytes came, a whole line may be there; a time limit is not waited on twice.
    if (timeout_ms > 0) timeout_ms = 0;
  }
}

}  // namespace server
