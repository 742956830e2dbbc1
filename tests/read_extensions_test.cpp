// The read-side extensions as the request handler answers them: capabilities in
// initialize, the catalogue with --trends and --exact-numbers, the methods that
// exist only with --prompts and --resources, and progress for the sampler.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "server/mcp_methods.h"
#include "server/resources.h"
#include "support/tool_fixture.h"

namespace {

// Sends request lines through the real parser and handler in process, with the fixture's context
// in place of a running server.
class ReadExtensions : public test_support::ToolTest {
 protected:
  // Returns everything the handler wrote, final newline included, so notifications sent before the
  // response are part of the result. A line that fails to parse is reported but still handed on.
  std::string answer(const std::string& line) {
    const server::ParsedRequest request = server::parseRequestLine(line);
    EXPECT_TRUE(request.ok) << line;
    std::ostringstream out;
    server::handleRequest(context, request, out);
    return out.str();
  }

  // Sets all five switches at once, so that a case in a loop inherits nothing from the case before
  // it.
  void setOptions(bool prompts, bool resources, bool trends, bool exact, bool hints) {
    context.options.prompts = prompts;
    context.options.resources = resources;
    context.options.trends = trends;
    context.options.exact_numbers = exact;
    context.options.tool_hints = hints;
  }
};

// Trends and exact numbers are on throughout, to show that they add nothing to the capabilities.
TEST_F(ReadExtensions, InitializeAnnouncesOnlyWhatIsOn) {
  struct Case {
    bool prompts;
    bool resources;
    const char* capabilities;
  } cases[] = {
      {false, false, R"("capabilities":{"tools":{}},)"},
      {true, false, R"("capabilities":{"tools":{},"prompts":{}},)"},
      {false, true, R"("capabilities":{"tools":{},"resources":{}},)"},
      {true, true, R"("capabilities":{"tools":{},"prompts":{},"resources":{}},)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities);
    setOptions(c.prompts, c.resources, true, true, false);
    const std::string line = answer(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
    // rfind with position 0 can match just at the start, which makes this a prefix test; what
    // follows "serverInfo" is left open.
    EXPECT_EQ(line.rfind(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-03-26",)" +
                             std::string(c.capabilities) + R"("serverInfo":)",
                         0),
              0u)
        << line;
  }
}

TEST_F(ReadExtensions, MethodsAreUnknownWithoutTheirOption) {
  // The other three options are on, so none of them may open these methods by accident. The reply
  // must be the plain method-not-found error, -32601, naming the method.
  setOptions(false, false, true, true, true);
  for (const char* method : {"prompts/list", "prompts/get", "resources/list",
                             "resources/templates/list", "resources/read"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(
        answer(std::string(R"({"jsonrpc":"2.0","id":5,"method":")") + method + "\"}"),
        std::string(R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"未支持的方法：)") +
            method + "\"}}\n");
  }
}

TEST_F(ReadExtensions, CatalogueListsTheSamplerAfterReadValuesAndTheExactSchema) {
  struct Case {
    const char* name;
    bool trends;
    bool exact;
    bool hints;
    bool sampler;
    // Expected only when exact numbers and hints are both on, since without hints the catalogue
    // carries no schemas to put epochText in.
    bool epoch_text;
  } cases[] = {
      {"trends", true, false, false, true, false},
      {"trends with hints", true, false, true, true, false},
      {"exact with hints", false, true, true, false, true},
      {"exact without hints: no schemas", false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setOptions(false, false, c.trends, c.exact, c.hints);
    const std::string line = answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    // The search text includes the opening brace and the name key, so a mention of the tool inside
    // another description does not count as an entry.
    const size_t read_values = line.find(R"({"name":"vision_read_values")");
    const size_t sampler = line.find(R"({"name":"vision_sample_values")");
    const size_t snapshot = line.find(R"({"name":"vision_read_snapshot")");
    ASSERT_NE(read_values, std::string::npos);
    EXPECT_EQ(sampler != std::string::npos, c.sampler);
    if (c.sampler) {
      // The sampler is inserted between the two existing tools and not appended at the end.
      EXPECT_LT(read_values, sampler);
      EXPECT_LT(sampler, snapshot);
    }
    EXPECT_EQ(line.find(R"("epochText":{"type":"string")") != std::string::npos, c.epoch_text);
  }
}

TEST_F(ReadExtensions, UnknownResourceAndPromptErrors) {
  setOptions(true, true, false, false, false);
  EXPECT_EQ(
      answer(
          R"({"jsonrpc":"2.0","id":3,"method":"resources/read","params":{"uri":"lumetra://x"}})"),
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32002,"message":"未找到资源：lumetra://x","data":{"uri":"lumetra://x"}}})"
      "\n");
  // A request without params is answered like one with an empty uri: the same error, with "" in
  // both the message and the data.
  EXPECT_EQ(
      answer(R"({"jsonrpc":"2.0","id":4,"method":"resources/read"})"),
      R"({"jsonrpc":"2.0","id":4,"error":{"code":-32002,"message":"未找到资源：","data":{"uri":""}}})"
      "\n");
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":6,"method":"prompts/get","params":{"name":"x"}})"),
            R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"未知提示：x"}})"
            "\n");
  struct Code {
    const char* version;
    int code;
  } codes[] = {{"2025-03-26", -32002}, {"2025-11-25", -32002}, {"2026-07-28", -32602}};
  // The code depends on the protocol version: the two earlier versions listed get -32002, the last
  // one the general invalid-params code -32602.
  for (const Code& c : codes) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(server::resourceNotFoundCode(c.version), c.code);
  }
}

TEST_F(ReadExtensions, SamplerSendsProgressOnlyForAProgressToken) {
  setOptions(false, false, true, false, false);
  // Sampling sleeps on the fixture's clock, so a fresh snapshot is published during each sleep;
  // without it the connection could go stale before the last sample.
  time.on_sleep = [this] { publishDemo(); };
  struct Case {
    const char* meta;
    // A string token keeps its quotes and a number has none, so the echo can be pasted straight
    // into the expected JSON. Booleans and null are not accepted as tokens.
    const char* token;  // as echoed; nullptr: no progress
  } cases[] = {
      {"", nullptr},
      {R"(,"_meta":{"progressToken":"t-1"})", R"("t-1")"},
      {R"(,"_meta":{"progressToken":17})", "17"},
      {R"(,"_meta":{"progressToken":true})", nullptr},
      {R"(,"_meta":{"progressToken":null})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meta);
    publishDemo();
    const std::string out = answer(
        std::string(
            R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"vision_sample_values","arguments":{"key_contains":"area","seconds":1,"every_ms":500})") +
        c.meta + "}}");
    std::string expected;
    if (c.token != nullptr) {
      // One second at 500 ms gives samples at 0, 500 and 1000 ms, hence three notifications,
      // counted from 1 with a total of 3.
      for (int i = 1; i <= 3; ++i) {
        expected +=
            std::string(
                R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)") +
            c.token + R"(,"progress":)" + std::to_string(i) + R"(,"total":3}})" + "\n";
      }
    }
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    // The response must begin exactly where the notifications end. Without a token the expected
    // text is empty, so this demands position 0 and thereby rules out any progress line.
    EXPECT_EQ(
        out.rfind(
            R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"采样 3 次)"),
        expected.size());
  }
}

}  // namespace
