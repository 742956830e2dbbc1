// The simulator's control lines (pause, switch, quit, ...) on its standard input.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <sstream>

#include "sim/control.h"
#include "sim/simulator.h"

namespace {

// Each refused line must return no action plus a problem text, and leave the simulator's state as
// it was.
TEST(SimControl, BadLinesChangeNothing) {
  sim::Simulator simulator;
  // A nonzero epoch set beforehand makes both a reset and an advance visible in the check after
  // the loop.
  simulator.epoch = 3;
  struct Case {
    const char* line;
    const char* problem;
  } cases[] = {
      {"bogus", "unknown control command \"bogus\""},
      {"pause now", "pause takes no argument"},
      {"quit 1", "quit takes no argument"},
      {"switch a\x01"
       "b",
       "switch: the project name holds a control character"},
      {"switch \xFF", "switch: the project name is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const sim::ControlResult result = sim::handleControlLine(simulator, c.line);
    EXPECT_EQ(result.action, sim::ControlAction::none);
    EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
  }
  EXPECT_EQ(simulator.epoch, 3u);
  EXPECT_FALSE(simulator.paused);

  // Blank lines, a lone carriage return included, are skipped without a problem instead of
  // counting as unknown commands.
  EXPECT_EQ(sim::handleControlLine(simulator, "").problem, "");
  EXPECT_EQ(sim::handleControlLine(simulator, " \t\r").problem, "");
  // The trailing carriage return is dropped, so lines ending in CRLF work too.
  EXPECT_EQ(sim::handleControlLine(simulator, "quit\r").action, sim::ControlAction::quit);
  // The handler only reports this action; carrying it out is left to the caller, so the test
  // process lives on.
  EXPECT_EQ(sim::handleControlLine(simulator, "die-holding-lock").action,
            sim::ControlAction::die_holding_lock);
}

TEST(SimControl, LinesPassFromTheReaderToTheLoop) {
  sim::ControlInput input;
  // The last line has no newline and must still be delivered.
  std::istringstream in("pause\nswitch X\nresume");
  sim::readControlLines(in, input);
  std::deque<std::string> lines;
  // The reader has already run to the end of its input on this thread, so a zero wait finds all
  // three lines queued in order.
  EXPECT_TRUE(sim::takeControlLines(input, std::chrono::milliseconds(0), &lines));
  EXPECT_EQ(lines, (std::deque<std::string>{"pause", "switch X", "resume"}));
}

}  // namespace
