/*
 * Joins the simulator's packet writer and request reader to two named channels, so a test can act
 * as the far end of the bridge. Both channels come from one directory tag. Channels that do not
 * open, a failed publish and a malformed request throw, which stops the test at the step that went
 * wrong.
 */
#include "support/peer.h"

#include <atomic>
#include <stdexcept>

#include "platform/platform.h"
#include "sim/request_reader.h"
#include "sim/snapshot_writer.h"
#include "support/packets.h"

namespace test_support {

// The tick separates runs and the counter separates calls within one process, even during the same
// tick.
std::filesystem::path uniqueVisionDirectory() {
  static std::atomic<int> counter{0};
  return std::filesystem::temp_directory_path() /
         ("varnix-test-" + std::to_string(platform::systemTick()) + "-" +
          std::to_string(++counter));
}

std::vector<uint8_t> snapshotPacket(const bridge::Snapshot& snapshot) {
  return sim::framePacket(sim::snapshotDirectory(snapshot, false), snapshot.frames);
}

// The tag is declared before the channels, so it is ready when they are opened with it.
Peer::Peer(const std::filesystem::path& vision_directory)
    : directory(vision_directory),
      tag(bridge::directoryTag(vision_directory)),
      snapshots(bridge::openVisionChannel(bridge::VisionObject::snapshot_channel, tag)),
      requests(bridge::openVisionChannel(bridge::VisionObject::request_channel, tag)) {
  if (!snapshots.error.empty() || !requests.error.empty()) {
    throw std::runtime_error("peer channels: " + snapshots.error + requests.error);
  }
}

Peer::~Peer() { removeVisionObjects(directory); }

void Peer::publishRaw(const std::vector<uint8_t>& packet) {
  if (!snapshots.writePacket(packet)) throw std::runtime_error("peer could not publish");
}

bool Peer::readRequest(ReceivedRequest* request) {
  std::vector<uint8_t> packet;
  // The stored sequence marks the last packet read, so an old request is not returned twice.
  if (!requests.readPacket(&packet, &request_sequence)) return false;
  std::string problem;
  if (!sim::readRequest(packet, request, &problem)) {
    throw std::runtime_error("malformed request: " + problem);
  }
  return true;
}

// Only the threshold is writable; frames and replies stay empty.
bridge::Snapshot demoSnapshot(uint64_t stamp, uint64_t session) {
  bridge::Snapshot snapshot;
  snapshot.epoch = 7;
  snapshot.stamp = stamp;
  snapshot.client_session = session;
  snapshot.project = "Demo";
  snapshot.sources = {{1, 0, "Flow1"}, {1, 3, "Blob"}, {2, 0, "Flow2"}};
  bridge::LiveValue area;
  area.key = "area";
  area.label = "面积";
  area.value = 12.5;
  area.valid = true;
  bridge::LiveValue threshold;
  threshold.key = "threshold";
  threshold.label = "阈值";
  threshold.value = 128;
  threshold.valid = true;
  threshold.writable = true;
  snapshot.values = {area, threshold};
  return snapshot;
}

}  // namespace test_support
