// Requests of the current MCP revision on the same stream as the handshake
// revisions: each judged on its own _meta, every result marked complete, and the
// old path unchanged for lines without such _meta.
#include "server/modern_requests.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "server/catalogue.h"
#include "server/request_loop.h"
#include "support/fake_clock.h"
#include "support/packets.h"
#include "support/peer.h"

namespace server {
namespace {

// The version and the capabilities are required, as the failing cases below show by leaving out
// one at a time. It has no surrounding braces or commas, so callers join it to other params
// themselves.
const std::string kMeta = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                          R"("io.modelcontextprotocol/clientInfo":{"name":"t","version":"1"},)"
                          R"("io.modelcontextprotocol/clientCapabilities":{}})";
// The server name and version also appear in the expected handshake answer further down, so a
// change of either must be made in both places.
const std::string kServerInfoMeta =
    R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":"lumetra-local","version":"0.4.73"}})";
// One text serves both the discover answer and the data of the unsupported version error, so the
// two must list the same versions in the same order.
const std::string kSupported = R"(["2026-07-28","2025-11-25","2025-06-18","2025-03-26"])";

// Each line served by a fresh server (no handshake before it), and its answer.
std::string serve(const std::string& lines, bool control_enabled = false) {
  test_support::FakeClock time;
  tools::ServerOptions options;
  // A directory of its own for each call keeps one server from meeting the objects of another.
  options.vision_directory = test_support::uniqueVisionDirectory();
  options.control_enabled = control_enabled;
  std::string answer;
  {
    // The inner block ends the context's life before the objects of its directory are removed
    // below. The answer is taken out of the stream first, because the stream ends with the block.
    tools::ServerContext context(options, time.clock());
    std::istringstream in(lines);
    std::ostringstream out;
    serveRequests(context, in, out);
    answer = out.str();
  }
  test_support::removeVisionObjects(options.vision_directory);
  return answer;
}

// Adds the braces around params, so the argument is a bare member list. It serves both revisions:
// a list without kMeta makes a line for the old path.
std::string request(int id, const std::string& method, const std::string& params) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
         R"(","params":{)" + params + "}}\n";
}

std::string error(int id, int code, const std::string& message) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"error":{"code":)" +
         std::to_string(code) + R"(,"message":")" + message + "\"}}\n";
}

// The _meta cases show the order of judgement: an empty _meta lacks both required members, and the
// answer names the version, so that is looked at first. A well-formed but unsupported version gets
// its own code with the supported list. Methods and tools are judged in the cases whose _meta is
// complete, and there an unknown tool is a protocol error, not a failed tool result.
TEST(ModernRequests, RawLinesAndTheirExactAnswers) {
  struct Case {
    const char* name;
    std::string line;
    std::string answer;
  };
  // Leaves the data object open. Each case that uses it adds the requested version and then closes
  // data, the error and the line, hence the three braces there.
  const std::string unsupported_data = R"(,"data":{"supported":)" + kSupported;
  const Case cases[] = {
      {"discover", request(1, "server/discover", kMeta),
       R"({"jsonrpc":"2.0","id":1,"result":{"supportedVersions":)" + kSupported +
           R"(,"capabilities":{"tools":{},"prompts":{},"resources":{}},"instructions":"本机 Lumetra MCP；默认只读。)"
           R"(控制工具必须以 --enable-control 启动，并在每次调用传 confirm=true。",)"
           R"("ttlMs":300000,"cacheScope":"public","resultType":"complete",)" +
           kServerInfoMeta + "}}\n"},
      {"discover with an empty _meta", request(2, "server/discover", R"("_meta":{})"),
       error(2, -32602, "请求的 params._meta 缺少字符串 io.modelcontextprotocol/protocolVersion")},
      {"no protocol version",
       request(3, "tools/list", R"("_meta":{"io.modelcontextprotocol/clientCapabilities":{}})"),
       error(3, -32602, "请求的 params._meta 缺少字符串 io.modelcontextprotocol/protocolVersion")},
      {"protocol version not a string",
       request(4, "tools/list",
               R"("_meta":{"io.modelcontextprotocol/protocolVersion":20260728,)"
               R"("io.modelcontextprotocol/clientCapabilities":{}})"),
       error(4, -32602, "请求的 params._meta 缺少字符串 io.modelcontextprotocol/protocolVersion")},
      {"no client capabilities",
       request(5, "tools/list",
               R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})"),
       error(5, -32602, "请求的 params._meta 缺少对象 io.modelcontextprotocol/clientCapabilities")},
      {"client capabilities not an object",
       request(6, "tools/list",
               R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
               R"("io.modelcontextprotocol/clientCapabilities":[]})"),
       error(6, -32602, "请求的 params._meta 缺少对象 io.modelcontextprotocol/clientCapabilities")},
      {"unknown version",
       request(7, "server/discover",
               R"("_meta":{"io.modelcontextprotocol/protocolVersion":"1900-01-01",)"
               R"("io.modelcontextprotocol/clientCapabilities":{}})"),
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32022,"message":"不支持的协议版本：1900-01-01")" +
           unsupported_data + R"(,"requested":"1900-01-01"}}})" + "\n"},
      {"a handshake version without the handshake",
       request(8, "tools/list",
               R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25",)"
               R"("io.modelcontextprotocol/clientCapabilities":{}})"),
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32022,"message":"不支持的协议版本：2025-11-25")" +
           unsupported_data + R"(,"requested":"2025-11-25"}}})" + "\n"},
      {"ping is gone", request(9, "ping", kMeta), error(9, -32601, "未支持的方法：ping")},
      {"logging/setLevel is gone", request(10, "logging/setLevel", kMeta + R"(,"level":"info")"),
       error(10, -32601, "未支持的方法：logging/setLevel")},
      {"resources/subscribe is gone", request(11, "resources/subscribe", kMeta),
       error(11, -32601, "未支持的方法：resources/subscribe")},
      {"unknown tool", request(12, "tools/call", kMeta + R"(,"name":"vision_nope")"),
       error(12, -32602, "未知工具：vision_nope")},
      {"tool call without a name", request(13, "tools/call", kMeta),
       error(13, -32602, "未知工具：")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each line meets a new server, so no case can lean on a version or a state left by an earlier
    // one.
    EXPECT_EQ(serve(c.line), c.answer);
  }
}

// Runs with control off and on, since the option goes into the catalogue as well as into the
// server, and both must agree on it.
TEST(ModernRequests, TheCatalogueCarriesHintsAndCacheFields) {
  for (const bool control : {false, true}) {
    SCOPED_TRACE(control ? "control enabled" : "read only");
    tools::ServerOptions options;
    options.control_enabled = control;
    // serve() does not turn these extensions on, yet its answer must equal the catalogue that has
    // them: a request of the current revision gets the recommended form without any switch.
    tools::enableRecommended(&options);
    std::string catalogue = toolCatalogue(options);
    // Takes off the catalogue's closing brace, so that the cache fields can follow as members of
    // the same object.
    catalogue.pop_back();
    EXPECT_EQ(serve(request(1, "tools/list", kMeta), control),
              R"({"jsonrpc":"2.0","id":1,"result":)" + catalogue +
                  R"(,"ttlMs":300000,"cacheScope":"public","resultType":"complete",)" +
                  kServerInfoMeta + "}}\n");
  }
}

// Every tool answers as in the handshake revisions, with the result marked complete.
TEST(ModernRequests, ToolResultsAreTheOldOnesMarkedComplete) {
  // serve() publishes no snapshot and control is off here, so this compares how the two paths word
  // and wrap an answer, not what a successful action gives. A new tool needs a row to be covered.
  const char* const tools_and_arguments[][2] = {
      {"vision_status", "{}"},
      {"vision_list_flows", "{}"},
      {"vision_read_values", R"({"key_contains":"flow1"})"},
      {"vision_read_snapshot", "{}"},
      {"vision_get_image", R"({"flow":1,"node":0})"},
      {"vision_run_once", R"({"flow":1})"},
      {"vision_start", R"({"confirm":true})"},
      {"vision_stop", R"({"flow":null})"},
      {"vision_write_parameter", R"({"key":"k","value":1,"confirm":true})"},
  };
  for (const auto& call : tools_and_arguments) {
    SCOPED_TRACE(call[0]);
    // The same member list goes into both requests, so _meta is the only difference between them.
    const std::string params = std::string(R"("name":")") + call[0] + R"(","arguments":)" + call[1];
    std::string legacy = serve(request(1, "tools/call", params));
    // Guards the erase below: with fewer than three characters the subtraction would wrap round to
    // a huge position.
    ASSERT_GT(legacy.size(), 3u);
    legacy.erase(legacy.size() - 3);  // the result's "}", the line's "}" and "\n"
    // With its last three characters gone, the old answer ends inside the result object, and the
    // two new members are added there. Everything before them must match byte for byte.
    EXPECT_EQ(serve(request(1, "tools/call", kMeta + "," + params)),
              legacy + R"(,"resultType":"complete",)" + kServerInfoMeta + "}}\n");
  }
}

// Lines without the current revision's _meta keep the old path byte for byte,
// before and after a handshake, and whatever came before them.
TEST(ModernRequests, TheHandshakePathIsUnchanged) {
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
      R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n";
  // The third line has a _meta with nothing but a progress token, so the mere presence of _meta
  // must not move a request to the new path. The second uses a method name that the old path does
  // not know.
  const std::string legacy_lines =
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"server/discover"})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"vision_nope",)"
      R"("_meta":{"progressToken":1}}})"
      "\n";
  // Here ping still gets an empty result and the unknown tool gives a failed tool result; the
  // current revision answers both with protocol errors.
  const std::string legacy_answers =
      R"({"jsonrpc":"2.0","id":1,"result":{}})"
      "\n" +
      error(2, -32601, "未支持的方法：server/discover") +
      R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"未知工具：vision_nope"}],"isError":true}})"
      "\n";
  const std::string initialize_answer =
      R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-03-26","capabilities":{"tools":{}},)"
      R"("serverInfo":{"name":"lumetra-local","version":"0.4.73"},"instructions":"本机 Lumetra MCP；)"
      R"(默认只读。控制工具必须以 --enable-control 启动，并在每次调用传 confirm=true。"}})"
      "\n";
  // The same lines get the same answers with and without a handshake before them, so the old path
  // does not depend on one.
  EXPECT_EQ(serve(legacy_lines), legacy_answers);
  EXPECT_EQ(serve(initialize + legacy_lines), initialize_answer + legacy_answers);
  // A client of the current revision between them changes nothing for the others.
  const std::string modern_ping = request(9, "ping", kMeta);
  // Ping is sent both ways on one stream: id 9 with the current _meta is refused, and id 1
  // straight after it is still answered. The choice of path must therefore be made for each line
  // and not remembered.
  EXPECT_EQ(serve(initialize + modern_ping + legacy_lines),
            initialize_answer + error(9, -32601, "未支持的方法：ping") + legacy_answers);
}

}  // namespace
}  // namespace server
