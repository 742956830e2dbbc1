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

}  // namespace
}  // namespace server
