/*
 * Plays the vision application for the harness in the same thread. Each sleep on the fake clock
 * calls answer(), which takes the server's request, settles its commands by id and publishes a new
 * snapshot, so a waiting server finds its reply without real time passing.
 */
#include "fuzz/server_fixtures.h"

#include <exception>

#include "fuzz/check.h"
#include "support/packets.h"

namespace fuzz {

tools::ServerOptions controlOptions(const std::filesystem::path& vision_directory) {
  tools::ServerOptions options;
  options.vision_directory = vision_directory;
  options.control_enabled = true;
  return options;
}

VisionObjectsRemover::~VisionObjectsRemover() { test_support::removeVisionObjects(directory); }

ConnectedServer::ConnectedServer() {
  // The hook holds this object's address, so the object must not be copied or moved.
  time.on_sleep = [this] { answer(); };
}

void ConnectedServer::publish(std::vector<bridge::CommandReply> replies) {
  bridge::Snapshot snapshot = test_support::demoSnapshot(time.tick, context.link.session);
  bridge::PreviewFrame frame;
  frame.flow = 1;
  frame.node = 3;
  frame.width = 4;
  frame.height = 2;
  frame.cycle = 42;
  // Four bytes for each of 4 x 2 pixels, 32 in all, to agree with the width and height above.
  frame.pixels.assign(4 * 2 * 4, 0x80);
  snapshot.frames = {frame};
  snapshot.replies = std::move(replies);
  peer.publish(snapshot);
}

void ConnectedServer::answer() {
  test_support::ReceivedRequest request;
  bool received = false;
  try {
    received = peer.readRequest(&request);
  } catch (const std::exception& error) {
    fail("the server writes well-formed requests", error.what());
  }
  std::vector<bridge::CommandReply> replies;
  if (received) {
    for (const bridge::PendingCommand& command : request.commands) {
      if (command.id % 4 == 1) replies.push_back({command.id, true, "已执行"});
      if (command.id % 4 == 3) replies.push_back({command.id, false, "流程忙"});
    }
  }
  // Publishes even when no request was waiting, so the snapshot keeps up with the clock.
  publish(std::move(replies));
}

}  // namespace fuzz
