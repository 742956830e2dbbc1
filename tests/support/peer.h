// The vision application's side of the bridge, in-process: publishes snapshot
// packets and reads the server's requests through the same named objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/request.h"
#include "bridge/shared_channel.h"
#include "bridge/snapshot.h"
#include "sim/request_reader.h"

namespace test_support {

// A vision directory no other test uses (it need not exist). A Peer on it, or
// removeVisionObjects, removes its named objects afterwards.
std::filesystem::path uniqueVisionDirectory();

// A snapshot packet as the simulated vision application publishes `snapshot`.
std::vector<uint8_t> snapshotPacket(const bridge::Snapshot& snapshot);

// The request as the vision application reads it, every key checked.
using ReceivedRequest = sim::ReceivedRequest;

struct Peer {
  explicit Peer(const std::filesystem::path& vision_directory);
  ~Peer();  // removes the named objects of the directory

  void publish(const bridge::Snapshot& snapshot) { publishRaw(snapshotPacket(snapshot)); }
  void publishRaw(const std::vector<uint8_t>& packet);

  // The request written since the last call, if any. Throws on a malformed one.
  bool readRequest(ReceivedRequest* request);

  std::filesystem::path directory;
  std::string tag;
  bridge::SharedChannel snapshots;
  bridge::SharedChannel requests;
  uint64_t request_sequence = 0;
};

// A connected-looking snapshot: epoch 7, stamped `stamp`, answering `session`.
bridge::Snapshot demoSnapshot(uint64_t stamp, uint64_t session);

}  // namespace test_support
