// The server lock of a vision directory: servers of one user that share a
// directory take turns with the link, so that one server's request never
// replaces another's while that one waits for its images or acknowledgements.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/clock.h"
#include "platform/platform.h"

namespace bridge {

// How long a call waits for its turn, and how often it looks again meanwhile.
constexpr uint32_t kServerTurnWaitMs = 2000;
constexpr uint32_t kServerTurnRetryMs = 1;

enum class TurnWait {
  taken,
  taken_over,   // taken; the server that held it ended without giving it back
  busy,         // another server kept it for the whole wait
  unavailable,  // the lock could not be opened or taken; `error` says why
};

struct ServerLock {
  platform::NamedLock lock;
  bool held = false;
  std::string error;        // empty while usable; else why opening failed
  std::string object_name;  // the lock object as the system names it; empty when unknown

  // Opens "VisionServer.{tag}" with the access rules of the channels. Always
  // returns a lock; `error` tells a failure.
  static ServerLock open(const std::string& directory_tag);

  // Takes the lock, looking again every kServerTurnRetryMs on `clock` for up to
  // `wait_ms`. A lock already held here counts as taken.
  TurnWait take(const Clock& clock, uint32_t wait_ms);

  // Gives the lock back; nothing happens when it is not held here.
  void release();

  // Why a control call is refused when the lock cannot be used, naming the object
  // and what to do about it.
  std::string refusalText() const;
};

// Holds the server's turn for one scope and gives it back on every way out.
struct ServerTurn {
  ServerLock& server_lock;
  TurnWait wait;

  ServerTurn(ServerLock& lock, const Clock& clock, uint32_t wait_ms = kServerTurnWaitMs)
      : server_lock(lock), wait(lock.take(clock, wait_ms)) {}
  ServerTurn(const ServerTurn&) = delete;
  ServerTurn& operator=(const ServerTurn&) = delete;
  ~ServerTurn() {
    if (held()) server_lock.release();
  }

  bool held() const { return wait == TurnWait::taken || wait == TurnWait::taken_over; }
};

}  // namespace bridge
