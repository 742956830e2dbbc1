// Process-wide settings on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace platform {

// A write to a closed pipe fails with ERROR_NO_DATA; no signal ends the process.
void ignoreBrokenPipe() {}

uint64_t processId() { return GetCurrentProcessId(); }

}  // namespace platform
