// A server context on a driven clock, with an in-process peer, for tool tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "server/json_input.h"
#include "server/tool_dispatch.h"
#include "support/fake_clock.h"
#include "support/peer.h"
#include "tools/arguments.h"
#include "tools/server_context.h"

namespace test_support {

class ToolTest : public ::testing::Test {
 protected:
  FakeClock time;
  std::filesystem::path directory = uniqueVisionDirectory();
  Peer peer{directory};
  tools::ServerContext context{options(), time.clock()};

  tools::ServerOptions options() const {
    tools::ServerOptions o;
    o.vision_directory = directory;
    return o;
  }

  // Calls the tool with `arguments_json` as its "arguments" (empty: absent).
  tools::ToolResult call(const std::string& name, const std::string& arguments_json = "") {
    const server::ParsedRequest request = server::parseRequestLine(
        arguments_json.empty() ? "{}" : "{\"arguments\":" + arguments_json + "}");
    EXPECT_TRUE(request.ok) << arguments_json;
    return server::dispatchTool(context, name, tools::member(request.root(), "arguments"));
  }

  // Publishes `snapshot` stamped now, answering this link's session.
  void publish(bridge::Snapshot snapshot) {
    snapshot.stamp = time.tick;
    snapshot.client_session = context.link.session;
    peer.publish(snapshot);
  }

  void publishDemo() { publish(demoSnapshot(time.tick, context.link.session)); }

  // Plays the application at each of the server's sleeps: every command of the
  // request written since goes to `on_command`, whose reply (if any) the next
  // published snapshot carries. That snapshot is `scene()` as it is at the turn
  // (no scene: the demo snapshot), stamped now.
  void answerEachTurn(
      std::function<std::optional<bridge::CommandReply>(const bridge::PendingCommand&)> on_command,
      std::function<bridge::Snapshot()> scene = nullptr) {
    time.on_sleep = [this, on_command, scene] {
      bridge::Snapshot next = scene ? scene() : demoSnapshot(0, 0);
      ReceivedRequest request;
      if (peer.readRequest(&request)) {
        for (const bridge::PendingCommand& command : request.commands) {
          if (auto reply = on_command(command)) next.replies.push_back(*reply);
        }
      }
      publish(next);
    };
  }
};

}  // namespace test_support
