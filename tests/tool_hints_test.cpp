// --tool-hints: the catalogue with titles, annotations and the snapshot's output
// schema, the control tools only when enabled, and the negotiated protocol
// version; without the option both stay as clients have always received them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "server/catalogue.h"
#include "server/json_input.h"
#include "server/mcp_methods.h"
#include "support/fake_clock.h"
#include "support/packets.h"
#include "support/peer.h"

namespace server {
namespace {

// Compared as exact text, so the order of the properties and the lack of spaces count as much as
// the content. In an item of "values", "value" may be null, and neither "value" nor "text" is in
// the required list.
const char* const kSnapshotSchema =
    R"({"type":"object","properties":{"apiVersion":{"type":"string"},"connected":{"type":"boolean"},)"
    R"("applicationVersion":{"type":"string"},"project":{"type":"string"},)"
    R"("epoch":{"type":"integer","minimum":0},"snapshotStamp":{"type":"integer","minimum":0},)"
    R"("sources":{"type":"array","items":{"type":"object","properties":{"flowId":{"type":"integer"},)"
    R"("nodeId":{"type":"integer"},"name":{"type":"string"}},"required":["flowId","nodeId","name"]}},)"
    R"("values":{"type":"array","items":{"type":"object","properties":{"key":{"type":"string"},)"
    R"("label":{"type":"string"},"kind":{"type":"string","enum":["number","text","json","unknown"]},)"
    R"("valid":{"type":"boolean"},"writable":{"type":"boolean"},"value":{"type":["number","null"]},)"
    R"("text":{"type":"string"}},"required":["key","label","kind","valid","writable"]}},)"
    R"("truncated":{"type":"boolean"}},"required":["apiVersion","connected","applicationVersion",)"
    R"("project","epoch","snapshotStamp","sources","values","truncated"]})";

// The five read tools, one per line, with "SCHEMA" for the snapshot's output schema.
const char* const kReadEntries[] = {
    R"({"name":"vision_status","description":"读取本机 Lumetra 连接状态、工程名、流程数和最新周期。只读。","inputSchema":{"type":"object","properties":{}},"title":"连接状态","annotations":{"title":"连接状态","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}})",
    R"({"name":"vision_list_flows","description":"列出当前视觉工程中的流程及算子实时图来源。只读。","inputSchema":{"type":"object","properties":{}},"title":"流程与实时图来源","annotations":{"title":"流程与实时图来源","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}})",
    R"({"name":"vision_read_values","description":"读取当前工程的实时结果和算子输出；可用 key_contains 按关键字过滤。只读。","inputSchema":{"type":"object","properties":{"key_contains":{"type":"string"},"limit":{"type":"number","minimum":1,"maximum":1000}}},"title":"读取实时变量","annotations":{"title":"读取实时变量","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}})",
    R"({"name":"vision_read_snapshot","description":"返回供其它软件稳定解析的结构化本机快照：版本、工程、流程图来源和实时变量。只读，不含图像像素。","inputSchema":{"type":"object","properties":{"key_contains":{"type":"string"},"limit":{"type":"number","minimum":1,"maximum":1000}}},"title":"结构化快照","outputSchema":SCHEMA,"annotations":{"title":"结构化快照","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}})",
    R"({"name":"vision_get_image","description":"读取指定流程/算子的最新实时图，返回 PNG data URL。只读。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":1},"node":{"type":"number","minimum":0}},"required":["flow","node"]},"title":"实时图像","annotations":{"title":"实时图像","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}})",
};

// The four control tools: run-once changes what runs only for one cycle; start,
// stop and write change what runs until changed back.
const char* const kControlEntries[] = {
    R"({"name":"vision_run_once","description":"执行一次指定流程。必须以 --enable-control 启动服务，并传 confirm=true。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]},"title":"执行一次流程","annotations":{"title":"执行一次流程","readOnlyHint":false,"destructiveHint":false,"idempotentHint":false,"openWorldHint":false}})",
    R"({"name":"vision_start","description":"连续启动指定流程或 flow=0 的全部已使能流程。必须以 --enable-control 启动，并传 confirm=true。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]},"title":"启动流程","annotations":{"title":"启动流程","readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false}})",
    R"({"name":"vision_stop","description":"停止指定流程或 flow=0 的全部已使能流程。必须以 --enable-control 启动，并传 confirm=true。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]},"title":"停止流程","annotations":{"title":"停止流程","readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false}})",
    R"({"name":"vision_write_parameter","description":"写入一个允许 HMI 修改的数值参数。必须以 --enable-control 启动，并传 confirm=true。不会提供相机 IO 手动输出。","inputSchema":{"type":"object","properties":{"key":{"type":"string","minLength":1},"value":{"type":"number"},"confirm":{"type":"boolean"}},"required":["key","value","confirm"]},"title":"写入参数","annotations":{"title":"写入参数","readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false}})",
};

// Joins the entries into the text that tools/list must return: the read tools first, then the
// control tools when `with_control` is set. The order of the two tables is part of what the tests
// check.
std::string expectedCatalogue(bool with_control) {
  std::string json = "{\"tools\":[";
  bool first = true;
  // Takes the entry by value, so that filling in the schema changes a copy and the tables stay as
  // they are.
  auto add = [&](std::string entry) {
    // The search is case-sensitive: "inputSchema" and "outputSchema" do not match, only the
    // upper-case placeholder does. The 6 is the placeholder's length, and an entry without it is
    // added unchanged.
    const size_t at = entry.find("SCHEMA");
    if (at != std::string::npos) entry.replace(at, 6, kSnapshotSchema);
    // The comma goes before each entry but the first, so the list never ends in one.
    if (!first) json += ",";
    first = false;
    json += entry;
  };
  for (const char* entry : kReadEntries) add(entry);
  if (with_control) {
    for (const char* entry : kControlEntries) add(entry);
  }
  return json + "]}";
}

// The closing brace at the end of this text ends the "result" object; initializeAnswer adds the
// one that ends the whole response.
const char* const kInstructions =
    R"("instructions":"本机 Lumetra MCP；默认只读。控制工具必须以 --enable-control 启动，并在每次调用传 confirm=true。"})";

// The whole response line for a request with id 1, final newline included, so the requests
// compared with it must use that id. `version` goes in without escaping and must be plain text.
std::string initializeAnswer(const std::string& version) {
  return R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")" + version +
         R"(","capabilities":{"tools":{}},"serverInfo":{"name":"lumetra-local","version":"0.4.73"},)" +
         kInstructions + "}\n";
}

class ToolHints : public ::testing::Test {
 protected:
  test_support::FakeClock time;
  tools::ServerOptions options;

  // The fixture picks the directory before a test body runs, and all contexts of that test use it.
  // The destructor removes the objects belonging to the same directory, so the tests must not
  // replace options.vision_directory.
  ToolHints() { options.vision_directory = test_support::uniqueVisionDirectory(); }
  ~ToolHints() override { test_support::removeVisionObjects(options.vision_directory); }

  // Makes a new context for each request from the options as they are at that moment. A test can
  // therefore change `options` between two calls and see the effect, and no context state carries
  // over from an earlier request.
  std::string answer(const std::string& line) {
    tools::ServerContext context(options, time.clock());
    const ParsedRequest request = parseRequestLine(line);
    EXPECT_TRUE(request.ok) << line;
    std::ostringstream out;
    handleRequest(context, request, out);
    return out.str();
  }

  // Cuts the bare result out of the response, so that it can be compared with a catalogue text.
  // The request's id 2 has to match the one in `prefix`.
  std::string listTools() {
    const std::string line = answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    const std::string prefix = R"({"jsonrpc":"2.0","id":2,"result":)";
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(line.rfind(prefix, 0), 0u);
    // The 2 stands for the response's closing brace and the newline. With the 33-character prefix,
    // a line of 135 characters gives the 100 characters from position 33 on.
    return line.substr(prefix.size(), line.size() - prefix.size() - 2);
  }
};

// The hints stay on while control is switched, so the two comparisons differ only in the four
// control entries at the end.
TEST_F(ToolHints, CatalogueCarriesAnnotationsAndTheSnapshotSchema) {
  options.tool_hints = true;
  EXPECT_EQ(listTools(), expectedCatalogue(false));
  options.control_enabled = true;
  EXPECT_EQ(listTools(), expectedCatalogue(true));
  // Asks the catalogue function directly, without a context or a request, which shows that the
  // request path adds nothing to its text.
  EXPECT_EQ(hintedToolCatalogue(true), expectedCatalogue(true));
}

// Without hints the list is the same whether control is enabled or not; only the hinted list
// leaves the control tools out.
TEST_F(ToolHints, WithoutTheOptionTheCatalogueIsThePlainOne) {
  for (bool control : {false, true}) {
    SCOPED_TRACE(control);
    options.control_enabled = control;
    EXPECT_EQ(listTools(), toolCatalogue());
    // The comparison above would still pass if toolCatalogue() itself gained annotations, so their
    // absence is checked separately.
    EXPECT_EQ(listTools().find("annotations"), std::string::npos);
  }
}

// Without hints the answer is 2025-03-26 whatever the client asks for. With hints, 2025-03-26,
// 2025-06-18 and 2025-11-25 are returned as asked, and everything else falls back to 2025-03-26:
// an older or later date, a trailing space, a number, a missing member, or params that are a
// string instead of an object.
TEST_F(ToolHints, InitializeAnswersTheClientsVersionWhenItIsKnown) {
  struct Case {
    const char* params;
    bool hints;
    const char* version;
  } cases[] = {
      {R"({"protocolVersion":"2025-06-18"})", false, "2025-03-26"},
      {R"({"protocolVersion":"2025-11-25"})", false, "2025-03-26"},
      {R"({"protocolVersion":"2025-03-26"})", true, "2025-03-26"},
      {R"({"protocolVersion":"2025-06-18"})", true, "2025-06-18"},
      {R"({"protocolVersion":"2025-11-25"})", true, "2025-11-25"},
      {R"({"protocolVersion":"2024-11-05"})", true, "2025-03-26"},
      {R"({"protocolVersion":"2026-01-01"})", true, "2025-03-26"},
      {R"({"protocolVersion":"2025-06-18 "})", true, "2025-03-26"},
      {R"({"protocolVersion":20250618})", true, "2025-03-26"},
      {R"({})", true, "2025-03-26"},
      {R"("2025-06-18")", true, "2025-03-26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.params) + (c.hints ? " hints" : ""));
    // Set before answer() builds its context; a change made after that would not count for this
    // case.
    options.tool_hints = c.hints;
    EXPECT_EQ(answer(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)") +
                     c.params + "}"),
              initializeAnswer(c.version));
  }
  // A request with no params at all also gets the fallback. The option is set again here so that
  // this check does not depend on which case comes last in the table.
  options.tool_hints = true;
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"),
            initializeAnswer("2025-03-26"));
}

}  // namespace
}  // namespace server
