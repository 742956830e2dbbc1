// Process-wide settings on Linux.
#include <signal.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

// With SIGPIPE ignored, a write to a pipe whose reader has gone fails with EPIPE instead of ending
// the process.
void ignoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

uint64_t processId() { return static_cast<uint64_t>(getpid()); }

}  // namespace platform
