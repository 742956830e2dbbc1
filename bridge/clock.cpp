/*
 * Binds the link's tick, deadline clock and sleep to the platform layer.
 */
#include "bridge/clock.h"

#include "platform/platform.h"

namespace bridge {

Clock systemClock() {
  return Clock{platform::systemTick, platform::monotonicMicroseconds, platform::sleepMilliseconds};
}

}  // namespace bridge
