// Handing freed memory back to the system on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace platform {

void returnFreedMemory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace platform
