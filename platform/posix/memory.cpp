// Handing freed memory back to the system on Linux.
#include <malloc.h>

#include "platform/platform.h"

namespace platform {

// glibc raises its mmap threshold to the size of the largest block freed, so the
// pixels of a large snapshot end up on the heap and stay there once freed.
void returnFreedMemory() { malloc_trim(0); }

}  // namespace platform
