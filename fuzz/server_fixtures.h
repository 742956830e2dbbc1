// The two servers the request-line harnesses drive, each on a driven clock so that
// the link's waits take no time: one whose vision application never appears, and
// one with an in-process vision application that publishes a fixed snapshot and
// settles the commands it is sent.
#pragma once

#include <filesystem>
#include <vector>

#include "bridge/snapshot.h"
#include "support/fake_clock.h"
#include "support/peer.h"
#include "tools/server_context.h"

namespace fuzz {

// Options with control enabled, so that the control tools run past their guard.
tools::ServerOptions controlOptions(const std::filesystem::path& vision_directory);

// Removes the named objects of a vision directory when destroyed.
struct VisionObjectsRemover {
  std::filesystem::path directory;
  ~VisionObjectsRemover();
};

struct DisconnectedServer {
  test_support::FakeClock time;
  VisionObjectsRemover remover{test_support::uniqueVisionDirectory()};
  tools::ServerContext context{controlOptions(remover.directory), time.clock()};
};

struct ConnectedServer {
  test_support::FakeClock time;
  std::filesystem::path directory = test_support::uniqueVisionDirectory();
  test_support::Peer peer{directory};
  tools::ServerContext context{controlOptions(directory), time.clock()};

  ConnectedServer();

  // Publishes the fixed snapshot stamped now with `replies`.
  void publish(std::vector<bridge::CommandReply> replies = {});

  // The vision application's turn: reads the server's request, which must be
  // well-formed, accepts commands with ids 1 mod 4, refuses those with 3 mod 4,
  // leaves the rest to time out, and publishes.
  void answer();
};

}  // namespace fuzz
