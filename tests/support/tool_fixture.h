// A server context on a driven clock, with an in-process peer, for tool tests.
#pragma once

#include <gtest/gtest.h>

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
};

}  // namespace test_support
