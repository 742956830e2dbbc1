// Control lines on standard input, one command per line (listed in sim/README.md),
// and the hand-over of those lines from a reader thread to the publishing loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iosfwd>
#include <mutex>
#include <string>

#include "sim/simulator.h"

namespace sim {

enum class ControlAction {
  none,              // the line was handled (or empty)
  quit,              // end the program normally
  die_holding_lock,  // end the program at once while holding the snapshot lock
};

struct ControlResult {
  ControlAction action = ControlAction::none;
  std::string problem;  // a bad line: why, for standard error; nothing changed
};

// Applies one control line to `sim`. Surrounding blanks and a trailing carriage
// return are ignored; an empty line does nothing.
ControlResult handleControlLine(Simulator& sim, const std::string& line);

// Takes the snapshot channel's lock and ends the process with code 0 without
// releasing it, so that the next taker finds it abandoned. Ends with code 1 when
// the lock cannot be taken within a second.
[[noreturn]] void dieHoldingLock(Simulator& sim);

// Lines read by one thread and taken by another.
struct ControlInput {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> lines;  // guarded by mutex
  bool ended = false;             // guarded by mutex: the input has ended
};

// Reads `in` line by line into `input` until it ends, then sets `ended`. Runs on
// the reader thread.
void readControlLines(std::istream& in, ControlInput& input);

// Waits at most `timeout` for a line or the end of input; moves the lines that
// arrived into *lines and returns whether the input has ended.
bool takeControlLines(ControlInput& input, std::chrono::milliseconds timeout,
                      std::deque<std::string>* lines);

}  // namespace sim
