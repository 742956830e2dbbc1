// Values that drift: a number moving by a fixed rate a second, so that a demo
// shows a trend.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/scene.h"

namespace sim {

// Sets each given key's drift in `scene`. False with *problem naming the first
// key that is no plain number of the scene (a text, or a measured number).
bool applyDrifts(const std::vector<std::pair<std::string, double>>& drifts, Scene* scene,
                 std::string* problem);

// Moves every drifting number by its rate for `elapsed_ms` of the tick.
void driftValues(Scene* scene, uint64_t elapsed_ms);

}  // namespace sim
