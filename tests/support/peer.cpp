#include "support/peer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "bridge/packet.h"
#include "platform/platform.h"
#include "server/json_output.h"
#include "support/packets.h"

namespace test_support {
namespace {

std::string decimal(uint64_t value) { return "\"" + std::to_string(value) + "\""; }

}  // namespace

std::filesystem::path uniqueVisionDirectory() {
  static std::atomic<int> counter{0};
  return std::filesystem::temp_directory_path() /
         ("varnix-test-" + std::to_string(platform::systemTick()) + "-" +
          std::to_string(++counter));
}

std::vector<uint8_t> snapshotPacket(const bridge::Snapshot& s) {
  using server::jsonString;
  std::string json = "{\"protocol\":1,\"kind\":\"snapshot\",\"epoch\":" + decimal(s.epoch) +
                     ",\"stamp\":" + decimal(s.stamp) + ",\"project\":" + jsonString(s.project) +
                     ",\"client_session\":" + decimal(s.client_session) + ",\"sources\":[";
  for (size_t i = 0; i < s.sources.size(); ++i) {
    const auto& source = s.sources[i];
    json += (i ? "," : "") + std::string("{\"flow\":") + std::to_string(source.flow) +
            ",\"node\":" + std::to_string(source.node) + ",\"name\":" + jsonString(source.name) +
            "}";
  }
  json += "],\"values\":[";
  for (size_t i = 0; i < s.values.size(); ++i) {
    const auto& value = s.values[i];
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", value.value);
    // OpenCV reads a literal without a point or exponent as a 32-bit integer.
    if (std::string(number).find_first_of(".e") == std::string::npos) {
      std::strcat(number, ".0");
    }
    json += (i ? "," : "") + std::string("{\"key\":") + jsonString(value.key) +
            ",\"label\":" + jsonString(value.label) + ",\"value\":" + number +
            ",\"valid\":" + (value.valid ? "1" : "0") +
            ",\"writable\":" + (value.writable ? "1" : "0") +
            ",\"value_kind\":" + std::to_string(value.value_kind) +
            ",\"text\":" + jsonString(value.text) + "}";
  }
  json += "],\"frames\":[";
  std::vector<uint8_t> payload;
  for (size_t i = 0; i < s.frames.size(); ++i) {
    const auto& frame = s.frames[i];
    json +=
        (i ? "," : "") + std::string("{\"flow\":") + std::to_string(frame.flow) +
        ",\"node\":" + std::to_string(frame.node) + ",\"width\":" + std::to_string(frame.width) +
        ",\"height\":" + std::to_string(frame.height) + ",\"cycle\":" + decimal(frame.cycle) + "}";
    payload.insert(payload.end(), frame.pixels.begin(), frame.pixels.end());
  }
  json += "],\"replies\":[";
  for (size_t i = 0; i < s.replies.size(); ++i) {
    const auto& reply = s.replies[i];
    json += (i ? "," : "") + std::string("{\"id\":") + decimal(reply.id) +
            ",\"accepted\":" + (reply.accepted ? "1" : "0") +
            ",\"message\":" + jsonString(reply.message) + "}";
  }
  json += "]}";

  return framePacket(json, payload);
}

Peer::Peer(const std::filesystem::path& vision_directory)
    : directory(vision_directory),
      tag(bridge::directoryTag(vision_directory)),
      snapshots(bridge::SharedChannel::open("VisionSnapshot." + tag, bridge::kSnapshotCapacity)),
      requests(bridge::SharedChannel::open("VisionRequest." + tag, bridge::kRequestCapacity)) {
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
  if (!requests.readPacket(&packet, &request_sequence)) return false;
  bridge::OpenedPacket opened = bridge::openPacket(packet.data(), packet.size(), "request");
  const cv::FileNode root = opened.directory.root();
  *request = ReceivedRequest();
  request->session = bridge::readDecimalId(root["session"]);
  request->stamp = bridge::readDecimalId(root["stamp"]);
  for (const cv::FileNode& view : root["views"]) {
    request->views.push_back(bridge::ViewRequest{static_cast<int>(view["flow"]),
                                                 static_cast<int>(view["node"]),
                                                 static_cast<std::string>(view["name"])});
  }
  for (const cv::FileNode& node : root["commands"]) {
    bridge::PendingCommand command;
    command.id = bridge::readDecimalId(node["id"]);
    command.epoch = bridge::readDecimalId(node["epoch"]);
    command.created = bridge::readDecimalId(node["created"]);
    command.action = static_cast<bridge::CommandAction>(static_cast<int>(node["action"]));
    command.flow = static_cast<int>(node["flow"]);
    command.key = static_cast<std::string>(node["key"]);
    command.value = static_cast<double>(node["value"]);
    command.text = static_cast<std::string>(node["text"]);
    request->commands.push_back(std::move(command));
  }
  return true;
}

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
