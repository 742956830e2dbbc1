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

// What OpenCV's reader cannot read as it is written still reaches it in a form it
// reads: every request with an id is answered with that id, the tools see what the
// client sent, a string argument that cannot be carried is refused by its tool, and
// a key that no lookup names stays unread, never taken for another.
TEST(RequestLoop, EveryRequestWithAnIdIsAnsweredWithIt) {
  const std::string call = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":)";
  const auto toolText = [](const std::string& text) {
    return "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"" +
           text + "\"}],\"isError\":true}}";
  };
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  struct Case {
    const char* name;
    std::string line;
    std::string answer;  // the response line, or (with a leading '~') a part of it
  } cases[] = {
      {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"result":{}})"},
      {"null id, unknown method", R"({"jsonrpc":"2.0","id":null,"method":"no/such"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"未支持的方法：no/such"}})"},
      {"null in an array",
       R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[null,{"a":[null]}]})", ping},
      {"U+0000 in the id", R"({"jsonrpc":"2.0","id":"a\u0000b","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"a\u0000b","result":{}})"},
      {"U+0000 in the method", R"({"jsonrpc":"2.0","id":1,"method":"ping\u0000"})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"未支持的方法：ping\u0000"}})"},
      {"Base64-like id", R"({"jsonrpc":"2.0","id":"$base64$x","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"$base64$x","result":{}})"},
      {"Base64-like string after a comment",
       R"({"jsonrpc":"2.0","id":1,"method":"ping","x": /* " */ "$base64$)" + std::string(40, 'A') +
           "\"}",
       ping},
      // It must not be taken for the marker of the long string that follows.
      {"marker-like id",
       R"({"jsonrpc":"2.0","id":"\u0001long-string:0","method":"ping","x":")" +
           std::string(5000, 'z') + R"("})",
       R"({"jsonrpc":"2.0","id":"\u0001long-string:0","result":{}})"},
      {"U+0000 elsewhere", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"n":"\u0000"}})",
       ping},
      {"empty key", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"":1,"x":{"":[]}}})",
       ping},
      {"key of 4096 bytes",
       R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{")" + std::string(4096, 'k') +
           R"(":1}})",
       ping},
      {"escaped quote in a key", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a\"b":1}})",
       ping},
      {"nested too deep",
       R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + std::string(70, '[') +
           std::string(70, ']') + "}",
       ping},
      {"escaped id key", R"({"jsonrpc":"2.0","i\u0064":1,"method":"ping"})", ping},
      {"U+0000 in the parameter key",
       call +
           R"({"name":"vision_write_parameter","arguments":{"confirm":true,"key":"\u0000","value":1}}})",
       toolText("参数 key 或 value 无效。")},
      // The flow true is refused: the escaped key is read as the flow it means.
      {"escaped flow key",
       call + R"({"name":"vision_start","arguments":{"confirm":true,"flo\u0077":true}}})",
       "~参数 flow 无效：true"},
      // Keys that no lookup names: the flow is absent (every flow), so the call goes
      // on to the link, which is not connected.
      {"quote in a flow-like key",
       call + R"({"name":"vision_start","arguments":{"confirm":true,"flow\"":true,"":true}}})",
       "~Lumetra 未连接"},
      {"U+0000 in a flow-like key",
       call + R"({"name":"vision_start","arguments":{"confirm":true,"flow\u0000":true}}})",
       "~Lumetra 未连接"},
      // Given as null, the flow is refused: flow 0 would be every enabled flow.
      {"null flow is refused",
       call + R"({"name":"vision_start","arguments":{"confirm":true,"flow":null}}})",
       "~参数 flow 无效：null。"},
  };
  test_support::FakeClock time;
  tools::ServerOptions options;
  options.vision_directory = test_support::uniqueVisionDirectory();
  options.control_enabled = true;
  {
    tools::ServerContext context(options, time.clock());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::istringstream in(c.line + "\n");
      std::ostringstream out;
      serveRequests(context, in, out);
      if (c.answer[0] == '~') {
        EXPECT_NE(out.str().find(c.answer.substr(1)), std::string::npos) << out.str();
        EXPECT_EQ(out.str().rfind("{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":", 0), 0u) << out.str();
      } else {
        EXPECT_EQ(out.str(), c.answer + "\n");
      }
    }
    // The reader would decode these strings as Base64, and from some never return:
    // refused, they are refused without being decoded.
    const std::string base64 = "$base64$" + std::string(40, 'A');
    const std::string head =
        R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")" + std::string(1000, 'p') + R"(","x":)";
    for (const std::string& line : {
             head + "\"" + base64,
             head + "\"" + base64 + "\\q\"}",
             // Not a line feed is put into the comment, which would end it early.
             head + "1, // " + std::string(70000, ',') + "\"y\":\"" + base64 + "\"}",
         }) {
      SCOPED_TRACE(line.substr(0, 80));
      std::istringstream in(line + "\n");
      std::ostringstream out;
      serveRequests(context, in, out);
      EXPECT_EQ(out.str().rfind(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)", 0), 0u)
          << out.str();
      EXPECT_EQ(out.str().find("ppp"), std::string::npos);  // the line is not quoted back
    }
  }
  test_support::removeVisionObjects(options.vision_directory);
}

}  // namespace
}  // namespace server
