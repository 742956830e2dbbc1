// The simulated vision application in one structure: its options, its scene, the
// two shared channels and what it remembers between snapshots. step() is one
// publishing cycle, driven with an explicit tick so tests need no clock.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

#include "bridge/request.h"
#include "bridge/shared_channel.h"
#include "bridge/snapshot.h"
#include "sim/options.h"
#include "sim/scene.h"

namespace sim {

// Replies stay in the published snapshots this long after they were given (the
// server matches an id once; repeating it survives a lost snapshot).
constexpr uint64_t kReplyKeepMs = 2000;

enum class CommandMode {
  accept,  // act on commands
  reject,  // refuse every command with a reason
  ignore,  // take every command but never answer it
};

// A command already taken; kept while it could still be fresh.
struct HandledCommand {
  uint64_t session = 0;
  uint64_t id = 0;
  uint64_t created = 0;
};

struct KeptReply {
  uint64_t session = 0;   // the request session the reply belongs to
  uint64_t answered = 0;  // tick of the step that gave it
  bridge::CommandReply reply;
};

struct Simulator {
  SimOptions options;
  Scene scene;  // with its live state
  bridge::SharedChannel snapshot_channel;
  bridge::SharedChannel request_channel;
  std::ostream* diagnostics = nullptr;  // where problems are reported; std::cerr by default

  uint64_t epoch = 1;  // never 0; a new value on every project switch
  bool paused = false;
  CommandMode mode = CommandMode::accept;
  bool corrupt_pending = false;  // the next step writes a corrupt packet instead

  // From the last request that was read successfully.
  uint64_t client_session = 0;
  std::vector<bridge::ViewRequest> views;

  uint64_t request_sequence = 0;
  std::vector<uint8_t> request_packet;
  std::string reported_request_problem;  // a problem is reported once until it changes
  std::string reported_publish_problem;
  std::vector<HandledCommand> handled;
  std::deque<KeptReply> replies;  // oldest first
  uint64_t snapshots_written = 0;
  uint64_t drift_tick = 0;  // tick of the last step that moved the drifting values; 0: none yet

  // One cycle at tick `now`: reads a new request (session, views, commands) and
  // acts on its fresh commands, moves the running flows one cycle and publishes a
  // snapshot. While paused it does nothing; a pending corrupt packet is written
  // in place of everything else, even while paused.
  void step(uint64_t now);
};

// Opens both channels for options.vision_directory. False with *error, naming the
// channel and its message, when either cannot be opened.
bool openChannels(Simulator* sim, std::string* error);

// What step() at `now` would publish, frames included (without moving anything).
bridge::Snapshot currentSnapshot(const Simulator& sim, uint64_t now);

// Why a scene cannot be published even at its largest (every count at its widest,
// 16 frames and 64 replies), or empty text.
std::string sceneSizeProblem(const Scene& scene, bool escape_unicode);

}  // namespace sim
