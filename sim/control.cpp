// The control commands: pause, resume, switch [NAME], reject, ignore, accept,
// corrupt, die-holding-lock and quit.
#include "sim/control.h"

#include <cstdlib>
#include <iostream>

#include "sim/utf8.h"

namespace sim {
namespace {

// The carriage return is a blank because getline removes only the line feed of a CR LF ending.
constexpr const char* kBlanks = " \t\r";

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  // Without this return, text made only of blanks would call substr with npos, which throws. For "
  // quit\r" the first kept index is 1 and the last 4, giving length 4.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

ControlResult problem(std::string text) { return {ControlAction::none, std::move(text)}; }

// The name is checked before anything is set, so a bad one leaves both project and epoch alone.
// Without a name the project stays but the epoch still advances. The epoch skips 0: after the
// largest value comes 1.
ControlResult switchProject(Simulator& sim, const std::string& name) {
  if (!name.empty()) {
    const std::string why = textProblem(name, kMaxSimText);
    if (!why.empty()) return problem("switch: the project name " + why);
    sim.scene.project = name;
  }
  // A new epoch tells the server that earlier commands no longer apply.
  sim.epoch = sim.epoch + 1 == 0 ? 1 : sim.epoch + 1;
  return {};
}

}  // namespace

ControlResult handleControlLine(Simulator& sim, const std::string& line) {
  const std::string text = trimmed(line);
  if (text.empty()) return {};
  // Splits at the first blank only, so "switch Line A" keeps "Line A" as its argument. Without a
  // blank, `word` is the whole text and the argument is empty.
  const size_t blank = text.find_first_of(kBlanks);
  const std::string word = text.substr(0, blank);
  const std::string argument = blank == std::string::npos ? "" : trimmed(text.substr(blank));

  // Handled first because it is the one command that accepts an argument.
  if (word == "switch") return switchProject(sim, argument);
  // An unknown word with an argument passes through to the unknown-command message below.
  if (!argument.empty()) {
    if (word == "pause" || word == "resume" || word == "reject" || word == "ignore" ||
        word == "accept" || word == "corrupt" || word == "die-holding-lock" || word == "quit") {
      return problem(word + " takes no argument");
    }
  }
  if (word == "pause") {
    sim.paused = true;
  } else if (word == "resume") {
    sim.paused = false;
  } else if (word == "reject") {
    sim.mode = CommandMode::reject;
  } else if (word == "ignore") {
    sim.mode = CommandMode::ignore;
  } else if (word == "accept") {
    sim.mode = CommandMode::accept;
  } else if (word == "corrupt") {
    // Only leaves a request in the simulator's state; nothing is damaged at this point.
    sim.corrupt_pending = true;
  } else if (word == "die-holding-lock") {
    return {ControlAction::die_holding_lock, {}};
  } else if (word == "quit") {
    return {ControlAction::quit, {}};
  } else {
    return problem("unknown control command \"" + limitText(word, 64) +
                   "\"; known: pause, resume, switch [NAME], reject, ignore, accept, corrupt, "
                   "die-holding-lock, quit");
  }
  return {};
}

void dieHoldingLock(Simulator& sim) {
  const platform::LockWait wait = sim.snapshot_channel.lock.acquire(1000);
  // std::_Exit does not flush streams, so output still buffered would be lost without this.
  std::cout.flush();
  // An abandoned lock counts as taken too: its last holder ended without releasing it, and this
  // process now holds it.
  if (wait != platform::LockWait::acquired && wait != platform::LockWait::abandoned) {
    std::cerr << "lumetra-sim: die-holding-lock: the snapshot lock cannot be taken" << std::endl;
    std::_Exit(1);
  }
  std::cerr.flush();
  // No destructor runs: the lock stays marked as held by a process that is gone.
  std::_Exit(0);
}

void readControlLines(std::istream& in, ControlInput& input) {
  std::string line;
  // getline blocks outside the mutex, so the taking thread is never held up while the input is
  // idle. A moved-from `line` may be reused because getline clears it first.
  while (std::getline(in, line)) {
    std::lock_guard<std::mutex> hold(input.mutex);
    input.lines.push_back(std::move(line));
    input.arrived.notify_one();
  }
  std::lock_guard<std::mutex> hold(input.mutex);
  input.ended = true;
  input.arrived.notify_one();
}

bool takeControlLines(ControlInput& input, std::chrono::milliseconds timeout,
                      std::deque<std::string>* lines) {
  std::unique_lock<std::mutex> hold(input.mutex);
  // The predicate catches lines that arrived before the wait and ignores spurious wake-ups. Once
  // the input has ended this returns at once, so the timeout no longer paces the caller.
  input.arrived.wait_for(hold, timeout, [&] { return !input.lines.empty() || input.ended; });
  while (!input.lines.empty()) {
    lines->push_back(std::move(input.lines.front()));
    input.lines.pop_front();
  }
  // True can come together with the last lines, so handle *lines before acting on the end. Lines
  // are appended; earlier content of *lines stays.
  return input.ended;
}

}  // namespace sim
