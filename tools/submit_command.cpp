#include "tools/submit_command.h"

namespace tools {

std::optional<bridge::CommandReply> submitCommand(bridge::VisionLink& link,
                                                  bridge::CommandAction action, int32_t flow,
                                                  std::string key, double value) {
  link.takeEvents();  // only outcomes from now on count
  if (!link.enqueueCommand(action, flow, std::move(key), value, std::string())) return std::nullopt;
  const uint64_t id = link.next_command_id - 1;

  const int64_t deadline = link.clock.monotonic_microseconds() + kCommandWaitMs * 1000;
  while (link.clock.monotonic_microseconds() < deadline) {
    link.poll({});
    for (bridge::CommandReply& event : link.takeEvents()) {
      if (event.id == id) return std::move(event);
    }
    link.clock.sleep_milliseconds(kCommandPollSleepMs);
  }
  return std::nullopt;
}

}  // namespace tools
