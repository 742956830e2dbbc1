// `varnix --check`: what a field engineer reads when the assistant reports the
// vision application as not connected. Looks at the shared objects, then listens
// for the application's snapshots as long as a read tool would, without writing a
// request or creating any object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "bridge/clock.h"

namespace server {

constexpr int32_t kCheckListenMs = 450;  // as long as a read tool waits

// Writes the report for `vision_directory` (normalised) to `out`. Returns the exit
// code: 0 when an application answers, 1 otherwise. With an `audit_log` (the
// --audit-log file, absolute) the report says whether control calls could be
// recorded in it; the file is made (0600) when it does not exist, as the first
// control call would make it. An audit log that cannot be used, or a server lock
// object that cannot (another user's, open to others), makes the code 1 as well:
// every control call would be refused.
int runCheck(const std::filesystem::path& vision_directory, std::ostream& out,
             bridge::Clock clock = bridge::systemClock(),
             const std::filesystem::path& audit_log = {});

}  // namespace server
