// The one road by which a control tool acts: queue a command, then poll until the
// vision application settles it or 900 ms have passed.
#pragma once

#include <optional>
#include <string>

#include "bridge/vision_link.h"

namespace tools {

constexpr int64_t kCommandWaitMs = 900;
constexpr uint32_t kCommandPollSleepMs = 25;

// The reply (or cancellation) that settled the command, or nothing when it was
// refused at admission or not settled in time; status_text then says why.
std::optional<bridge::CommandReply> submitCommand(bridge::VisionLink& link,
                                                  bridge::CommandAction action, int32_t flow,
                                                  std::string key, double value);

}  // namespace tools
