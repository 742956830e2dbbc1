#include "server/request_loop.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "support/fake_clock.h"
#include "support/packets.h"
#include "support/peer.h"
#include "tools/arguments.h"

namespace server {
namespace {

void throwOnMethodBoom(tools::ServerContext& context, const ParsedRequest& request,
                       std::ostream& out) {
  if (tools::readString(tools::member(request.root(), "method")) == "boom") {
    throw std::runtime_error("内部错误 \"x\"");
  }
  handleRequest(context, request, out);
}

TEST(RequestLoop, AnUnexpectedFailureAnswersItsRequestAndServingGoesOn) {
  test_support::FakeClock time;
  tools::ServerOptions options;
  options.vision_directory = test_support::uniqueVisionDirectory();
  {
    tools::ServerContext context(options, time.clock());
    std::istringstream in(
        "{\"id\":3,\"method\":\"boom\"}\n"
        "{\"id\":4,\"method\":\"ping\"}\n");
    std::ostringstream out;
    serveRequests(context, in, out, throwOnMethodBoom);
    EXPECT_EQ(out.str(),
              "{\"jsonrpc\":\"2.0\",\"id\":3,\"error\":{\"code\":-32603,\"message\":"
              "\"内部错误 \\\"x\\\"\"}}\n"
              "{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{}}\n");
  }
  test_support::removeVisionObjects(options.vision_directory);
}

// JSON-RPC forbids answering a notification: a message without an id gets no line,
// whatever its method; one with an id keeps its answer.
TEST(RequestLoop, NotificationsAreNeverAnswered) {
  test_support::FakeClock time;
  tools::ServerOptions options;
  options.vision_directory = test_support::uniqueVisionDirectory();
  options.control_enabled = true;
  {
    tools::ServerContext context(options, time.clock());
    std::istringstream in(
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":"
        "{\"requestId\":3,\"reason\":\"stop\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"Initialize\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"no/such\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{\"name\":"
        "\"vision_start\",\"arguments\":{\"confirm\":true}}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"notifications/initialized\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"notifications/cancelled\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"ping\"}\n");
    std::ostringstream out;
    serveRequests(context, in, out);
    EXPECT_EQ(out.str(),
              "{\"jsonrpc\":\"2.0\",\"id\":9,\"error\":{\"code\":-32601,\"message\":"
              "\"未支持的方法：notifications/cancelled\"}}\n"
              "{\"jsonrpc\":\"2.0\",\"id\":10,\"result\":{}}\n");
    // The tool call without an id acted on nothing.
    EXPECT_EQ(context.link.seen_sequence, 0u);
    EXPECT_EQ(context.link.queue.next_id, 1u);
  }
  test_support::removeVisionObjects(options.vision_directory);
}

}  // namespace
}  // namespace server
