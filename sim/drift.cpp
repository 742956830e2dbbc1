/*
 * Rates are stored on the scene's values once, then added to those values tick by tick; both
 * functions accept the same kind of value, a number with no measure.
 */
#include "sim/drift.h"

namespace sim {

bool applyDrifts(const std::vector<std::pair<std::string, double>>& drifts, Scene* scene,
                 std::string* problem) {
  for (const auto& [key, rate] : drifts) {
    SceneValue* found = nullptr;
    for (SceneValue& value : scene->values) {
      // The search runs on after a match, so of several values with one key the last gets the
      // rate.
      if (value.key == key) found = &value;
    }
    if (found == nullptr || found->value_kind != bridge::kNumberValue ||
        found->measure != Measure::none) {
      *problem = "--drift: the scene has no plain number value \"" + key + "\"";
      return false;
    }
    found->drift = rate;
  }
  return true;
}

void driftValues(Scene* scene, uint64_t elapsed_ms) {
  for (SceneValue& value : scene->values) {
    if (value.drift != 0 && value.value_kind == bridge::kNumberValue &&
        value.measure == Measure::none) {
      // The rate is per second: 0.5 over 100 ms adds 0.05.
      value.value += value.drift * static_cast<double>(elapsed_ms) / 1000.0;
    }
  }
}

}  // namespace sim
