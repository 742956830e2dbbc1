// The simulator's command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "sim/options.h"

namespace {

namespace fs = std::filesystem;

TEST(SimOptions, CommandLine) {
  // A relative --vision-dir is expected to resolve against the working directory, so the expected
  // path further down is built from it.
  const fs::path cwd = fs::current_path();
  struct Case {
    std::vector<std::string> arguments;
    sim::OptionsOutcome outcome;
  } cases[] = {
      {{"--interval", "0"}, sim::OptionsOutcome::error},
      {{"--interval", "2000"}, sim::OptionsOutcome::error},
      {{"--interval", "5x"}, sim::OptionsOutcome::error},
      {{"--interval"}, sim::OptionsOutcome::error},
      {{"--vision-dir"}, sim::OptionsOutcome::error},
      {{"--bogus"}, sim::OptionsOutcome::error},
      {{"--scene", ""}, sim::OptionsOutcome::error},
      {{"--quit-on-eof", "--help", "--bogus"}, sim::OptionsOutcome::help},
  };
  for (const Case& c : cases) {
    // Some cases have a single argument, so the size is tested before arguments[1] is read.
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    sim::SimOptions options;
    std::string problem;
    // The help case has an unknown option after --help and still expects help, so --help must win
    // over what follows it.
    EXPECT_EQ(sim::parseOptions(c.arguments, &options, &problem), c.outcome);
    // A message is required exactly when the outcome is an error; help must leave it empty.
    EXPECT_EQ(problem.empty(), c.outcome != sim::OptionsOutcome::error);
  }

  sim::SimOptions options;
  std::string problem;
  // 1999 passes where 2000 is refused above, which pins the upper limit of the interval from both
  // sides.
  ASSERT_EQ(sim::parseOptions({"--interval", "1999", "--vision-dir", "a/../b", "--scene", "s.json",
                               "--escape-unicode", "--quit-on-eof"},
                              &options, &problem),
            sim::OptionsOutcome::run);
  EXPECT_EQ(options.interval_ms, 1999u);
  // "a/../b" must come out as plain "b", whether or not the directory exists.
  EXPECT_EQ(options.vision_directory, fs::weakly_canonical(cwd / "b"));
  EXPECT_EQ(options.scene_file, "s.json");
  EXPECT_TRUE(options.escape_unicode);
  EXPECT_TRUE(options.quit_on_eof);

  // By default the objects are named after the directory of the executable.
  sim::SimOptions defaults;
  ASSERT_EQ(sim::parseOptions({}, &defaults, &problem), sim::OptionsOutcome::run);
  fs::path expected;
  // The directory is normalised before the comparison because paths compare by their spelling, and
  // the default is expected in normalised form.
  ASSERT_TRUE(platform::normalisePath(platform::executableDirectory(), &expected));
  EXPECT_EQ(defaults.vision_directory, expected);
  EXPECT_EQ(defaults.interval_ms, 100u);
  EXPECT_FALSE(defaults.escape_unicode);
}

}  // namespace
