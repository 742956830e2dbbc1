// What the simulated application does with one command from the server, and the
// reply it gives. Reply messages are the application's own Chinese texts.
#pragma once

#include <cstdint>

#include "bridge/request.h"
#include "bridge/snapshot.h"
#include "sim/scene.h"

namespace sim {

// Commands are acted on only while younger than this (ms since their `created`).
constexpr uint64_t kCommandFreshMs = 1000;

// True when `command` was created at most 999 ms before `now` (and not after it).
bool isFresh(const bridge::PendingCommand& command, uint64_t now);

// Carries out `command` on `scene` and returns the reply for it. A command of
// another epoch, an unknown flow or action, a disabled flow, a key that is absent
// or not writable, or a value that is not finite is refused with a reason and
// changes nothing.
bridge::CommandReply actOnCommand(Scene& scene, uint64_t epoch,
                                  const bridge::PendingCommand& command);

// The reply to every command while the simulator is told to refuse them.
bridge::CommandReply refusal(const bridge::PendingCommand& command);

}  // namespace sim
