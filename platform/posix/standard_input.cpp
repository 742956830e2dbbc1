// Standard input on POSIX: poll(2) on descriptor 0, then read(2).
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

InputRead readStandardInput(char* buffer, size_t size, int32_t timeout_ms, size_t* count) {
  *count = 0;
  pollfd watched{};
  watched.fd = 0;
  watched.events = POLLIN;
  for (;;) {
    const int ready = poll(&watched, 1, timeout_ms < 0 ? -1 : timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return InputRead::ended;
    if (ready == 0) return InputRead::timed_out;
    break;
  }
  // Ready also means hung up or failed: read tells which.
  for (;;) {
    const ssize_t got = read(0, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return InputRead::ended;
    *count = static_cast<size_t>(got);
    return InputRead::data;
  }
}

}  // namespace platform
