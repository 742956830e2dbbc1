// lumetra-sim: plays the vision application on the other side of the shared
// memory. Publishes a snapshot every interval, answers the server's requests and
// takes control lines on standard input (see sim/README.md).
#include <chrono>
#include <cstdint>
#include <deque>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "sim/control.h"
#include "sim/drift.h"
#include "sim/options.h"
#include "sim/picture_sheet.h"
#include "sim/scene.h"
#include "sim/simulator.h"

namespace {

// Each run opens the project afresh, so a restarted simulator shows a new epoch.
uint64_t firstEpoch() {
  uint64_t epoch = 0;
  if (!platform::randomBytes(&epoch, sizeof epoch)) epoch = platform::systemTick();
  return epoch == 0 ? 1 : epoch;
}

bool loadScene(const sim::SimOptions& options, sim::Scene* scene) {
  std::string problem;
  if (options.scene_file.empty()) {
    *scene = sim::demoScene();
  } else if (!sim::loadSceneFile(options.scene_file, scene, &problem)) {
    std::cerr << "lumetra-sim: scene file " << platform::pathToUtf8(options.scene_file) << ": "
              << problem << std::endl;
    return false;
  }
  if (options.noise >= 0) scene->noise = options.noise;
  if (!sim::applyDrifts(options.drifts, scene, &problem)) {
    std::cerr << "lumetra-sim: " << problem << std::endl;
    return false;
  }
  problem = sim::sceneSizeProblem(*scene, options.escape_unicode);
  if (!problem.empty()) {
    std::cerr << "lumetra-sim: scene too large: " << problem << std::endl;
    return false;
  }
  return true;
}

// Applies the lines; false when the program is to end.
bool applyControlLines(sim::Simulator& simulator, const std::deque<std::string>& lines) {
  for (const std::string& line : lines) {
    const sim::ControlResult result = sim::handleControlLine(simulator, line);
    if (!result.problem.empty()) std::cerr << "lumetra-sim: " << result.problem << std::endl;
    if (result.action == sim::ControlAction::quit) return false;
    if (result.action == sim::ControlAction::die_holding_lock) sim::dieHoldingLock(simulator);
  }
  return true;
}

// Applies control lines as they arrive until `next_step` (monotonic), taking them
// at least once even when the step ran late. False when the program is to end.
bool handleControlUntil(sim::Simulator& simulator, sim::ControlInput& input, int64_t next_step,
                        bool* input_ended) {
  do {
    const int64_t left_us = next_step - platform::monotonicMicroseconds();
    const auto wait = std::chrono::milliseconds(left_us > 0 ? left_us / 1000 + 1 : 0);
    if (*input_ended) {
      platform::sleepMilliseconds(static_cast<uint32_t>(wait.count()));
      continue;
    }
    std::deque<std::string> lines;
    *input_ended = sim::takeControlLines(input, wait, &lines);
    if (!applyControlLines(simulator, lines)) return false;
    if (*input_ended && simulator.options.quit_on_eof) return false;
  } while (platform::monotonicMicroseconds() < next_step);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sim::Simulator simulator;
  std::string problem;
  switch (sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc), &simulator.options,
                            &problem)) {
    case sim::OptionsOutcome::help:
      std::cerr << sim::usageText();
      return 0;
    case sim::OptionsOutcome::error:
      std::cerr << "lumetra-sim: " << problem << "\n" << sim::usageText();
      return 2;
    case sim::OptionsOutcome::run:
      break;
  }
  if (!loadScene(simulator.options, &simulator.scene)) return 2;
  if (!simulator.options.picture_file.empty()) {
    std::string values;
    if (!sim::writePictureSheet(simulator.scene, simulator.options.picture_file, &values,
                                &problem)) {
      std::cerr << "lumetra-sim: " << platform::pathToUtf8(simulator.options.picture_file) << ": "
                << problem << std::endl;
      return 1;
    }
    std::cout << values << std::flush;
    return 0;
  }
  simulator.epoch = firstEpoch();
  if (!sim::openChannels(&simulator, &problem)) {
    std::cerr << "lumetra-sim: " << problem << std::endl;
    return 1;
  }

  // Reading standard input blocks, so a thread of its own hands the lines over.
  auto input = std::make_shared<sim::ControlInput>();
  std::thread([input] { sim::readControlLines(std::cin, *input); }).detach();

  const int64_t interval_us = int64_t{simulator.options.interval_ms} * 1000;
  int64_t next_step = platform::monotonicMicroseconds();
  bool input_ended = false;
  bool ready = false;
  for (;;) {
    simulator.step(platform::systemTick());
    if (!ready && simulator.snapshots_written > 0) {
      std::cout << "ready" << std::endl;
      ready = true;
    }
    next_step += interval_us;
    if (!handleControlUntil(simulator, *input, next_step, &input_ended)) return 0;
    // After a stall, carry on from now rather than publishing in a burst.
    const int64_t now = platform::monotonicMicroseconds();
    if (now - next_step > interval_us) next_step = now;
  }
}
