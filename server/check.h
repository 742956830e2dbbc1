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
// code: 0 when an application answers, 1 otherwise.
int runCheck(const std::filesystem::path& vision_directory, std::ostream& out,
             bridge::Clock clock = bridge::systemClock());

}  // namespace server
