// lumetra-sim --drift and a scene value's "drift": numbers that move steadily.
#include <gtest/gtest.h>

#include "sim/drift.h"
#include "sim/options.h"
#include "sim/scene.h"

namespace {

// A rate must be a complete, finite number after a non-empty key: "1x" has a leftover character
// and 1e999 overflows a double. Repeated options add up in the order given.
TEST(SimDrift, OptionForms) {
  struct Case {
    std::vector<std::string> arguments;
    bool ok;
    std::vector<std::pair<std::string, double>> drifts;
  } cases[] = {
      {{"--drift", "camera.temperature=0.5"}, true, {{"camera.temperature", 0.5}}},
      {{"--drift", "a=-2", "--drift", "b=1e-3"}, true, {{"a", -2}, {"b", 0.001}}},
      {{"--drift", "k=v=3"}, true, {{"k=v", 3}}},  // the rate follows the last "="
      {{"--drift", "温度=1.5"}, true, {{"温度", 1.5}}},
      {{"--drift", "=1"}, false, {}},
      {{"--drift", "a="}, false, {}},
      {{"--drift", "a"}, false, {}},
      {{"--drift", "a=fast"}, false, {}},
      {{"--drift", "a=1x"}, false, {}},
      {{"--drift", "a=nan"}, false, {}},
      {{"--drift", "a=1e999"}, false, {}},
      {{"--drift"}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    sim::SimOptions options;
    std::string problem;
    EXPECT_EQ(sim::parseOptions(c.arguments, &options, &problem),
              c.ok ? sim::OptionsOutcome::run : sim::OptionsOutcome::error);
    // The parsed list is compared only on success; what a refused command line leaves in the
    // options is not pinned down.
    if (c.ok) {
      EXPECT_EQ(options.drifts, c.drifts);
    }
  }
}

TEST(SimDrift, OnlyPlainNumbersOfTheSceneDrift) {
  struct Case {
    const char* key;
    bool ok;
  } cases[] = {
      {"camera.temperature", true}, {"flow1.cycles", true},
      {"flow1.area", false},    // measured in the pictures
      {"flow1.result", false},  // a text
      {"nothing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    sim::Scene scene = sim::demoScene();
    std::string problem;
    // Each case starts from a new demo scene, so a drift applied for one key cannot affect the
    // next.
    EXPECT_EQ(sim::applyDrifts({{c.key, 2.0}}, &scene, &problem), c.ok);
    EXPECT_EQ(problem.empty(), c.ok);
  }
}

TEST(SimDrift, ValuesMoveByTheirRateForTheTimeThatPassed) {
  sim::Scene scene = sim::demoScene();
  std::string problem;
  ASSERT_TRUE(
      sim::applyDrifts({{"camera.temperature", 0.5}, {"exposure", -100}}, &scene, &problem));
  // Captures the scene by reference, so each call sees the values after the latest step. A missing
  // key gives -1, which none of the expectations below equals.
  auto valueOf = [&](const char* key) {
    for (const sim::SceneValue& value : scene.values) {
      if (value.key == key) return value.value;
    }
    return -1.0;
  };
  // Time is in milliseconds and rates are per second: over 2000 ms, 0.5 adds 1.0 to the
  // temperature (36.5 to 37.5), and -100 takes 200 off the exposure (5000 to 4800).
  sim::driftValues(&scene, 2000);
  EXPECT_DOUBLE_EQ(valueOf("camera.temperature"), 37.5);
  EXPECT_DOUBLE_EQ(valueOf("exposure"), 4800);
  EXPECT_DOUBLE_EQ(valueOf("threshold"), 128);  // no drift
  // The argument is the time since the previous step, not a total: 100 ms adds 0.05 to the 37.5
  // already reached.
  sim::driftValues(&scene, 100);
  EXPECT_DOUBLE_EQ(valueOf("camera.temperature"), 37.55);
}

}  // namespace
