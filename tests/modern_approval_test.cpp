// --human-approval for clients of the current MCP revision: the form travels in an
// "input required" result with a signed state, and the retry that carries the
// person's answer back acts only on that state, once, for that command.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "server/request_loop.h"
#include "support/tool_fixture.h"

namespace {

using bridge::CommandReply;
using bridge::PendingCommand;
using test_support::ReceivedRequest;
using tools::HumanApproval;

// The version and the declared elicitation capability together let the server put a form to the
// person.
const std::string kAsking = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                            R"("io.modelcontextprotocol/clientCapabilities":{"elicitation":{}}})";
// Differs from kAsking only in its empty capabilities, so a different answer can come from nothing
// else.
const std::string kNotAsking = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                               R"("io.modelcontextprotocol/clientCapabilities":{}})";
// Tool results and the form carry this block; error answers do not, so errorLine leaves it out.
const std::string kServerInfo =
    R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":"lumetra-local","version":"0.4.73"}})";
// The flow number is fixed in the text, so this fits only a start of flow 2.
const std::string kConfirmed = "连续启动已由 Lumetra 确认；流程=2。确认不等于 PLC/IO 物理反馈。";

// The retry text lands after the brace that closes the arguments, still inside params, so it must
// be empty or begin with a comma. confirm is true in every call, which leaves the approval as the
// only thing that can hold a command back.
std::string startCall(int id, const std::string& meta, int flow, const std::string& retry = "") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{)" +
         meta + R"(,"name":"vision_start","arguments":{"confirm":true,"flow":)" +
         std::to_string(flow) + "}" + retry + "}}\n";
}

// The state is put in quotes here, while the answer must already be JSON. The key "approve" has to
// match the name under which ask() sees the form requested.
std::string retryWith(const std::string& state, const std::string& answer) {
  return R"(,"requestState":")" + state + R"(","inputResponses":{"approve":)" + answer + "}";
}

const std::string kAccept = R"({"action":"accept","content":{"approve":true}})";

// isError is written only when true, so a success line has no such member. A person's refusal is
// expected in this shape; a state that cannot be used is expected as errorLine.
std::string toolLine(int id, const std::string& text, bool is_error) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"result":{"content":[{"type":"text","text":")" + text + "\"}]" +
         (is_error ? R"(,"isError":true)" : "") + R"(,"resultType":"complete",)" + kServerInfo +
         "}}\n";
}

std::string errorLine(int id, int code, const std::string& message) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"error":{"code":)" +
         std::to_string(code) + R"(,"message":")" + message + "\"}}\n";
}

class ModernApproval : public test_support::ToolTest {
 protected:
  // What actually reached the application, which proves more than the answer text: a refused call
  // must leave it unchanged.
  std::vector<PendingCommand> received;

  ModernApproval() {
    context.options.control_enabled = true;
    context.options.human_approval = HumanApproval::required;
  }
  // A snapshot is published and polled before any request. The callback is set after that, and
  // from then on records each command before confirming it under the command's own id.
  void SetUp() override {
    publishDemo();
    context.link.poll({});
    // The application answers every command it reads, and publishes at each turn.
    answerEachTurn([this](const PendingCommand& command) -> std::optional<CommandReply> {
      received.push_back(command);
      return CommandReply{command.id, true, ""};
    });
  }

  // Every call gets its own streams but the same context, so a state handed out by one call can be
  // brought back in the next, as a client would do on one connection.
  std::string serve(const std::string& lines) {
    std::istringstream in(lines);
    std::ostringstream out;
    server::serveRequests(context, in, out);
    return out.str();
  }

  // Asks for the start of flow 2 and returns the state of the "input required"
  // answer, checking the answer's shape on the way.
  std::string ask(int flow = 2) {
    const std::string answer = serve(startCall(1, kAsking, flow));
    // The comparison stops where the description of the operation begins, so the checks do not
    // depend on its wording. The form's end and the result's end are looked for separately below.
    const std::string prefix =
        R"({"jsonrpc":"2.0","id":1,"result":{"inputRequests":{"approve":{"method":)"
        R"("elicitation/create","params":{"mode":"form","message":"是否批准现场操作：)";
    EXPECT_EQ(answer.compare(0, prefix.size(), prefix), 0) << answer;
    EXPECT_NE(answer.find(R"("required":["approve"]}}}},"requestState":")"), std::string::npos);
    EXPECT_NE(answer.find(R"(","resultType":"input_required",)" + kServerInfo + "}}\n"),
              std::string::npos)
        << answer;
    // The key includes the opening quote, so start is the first character of the state, and the
    // next quote ends it. This relies on the state holding no quote or escape.
    const std::string key = R"("requestState":")";
    const size_t start = answer.find(key) + key.size();
    return answer.substr(start, answer.find('"', start) - start);
  }
};

// Each case asks for flow 2, then changes at most one thing before the retry: the person's answer,
// the flow, the clock or the state. A refusal by the person comes back as a failed tool result,
// while an altered, expired or foreign state comes back as a protocol error. Only the first case
// sends a command.
TEST_F(ModernApproval, TheRetryActsOnlyOnAnAcceptedFormForItsOwnCommand) {
  struct Case {
    const char* name;
    std::string answer;
    int retry_flow;
    int64_t after_ms;
    bool tamper;
    std::string expected;
    size_t sent;
  };
  const Case cases[] = {
      {"accepted", kAccept, 2, 1000, false, toolLine(2, kConfirmed, false), 1},
      {"accepted without approve", R"({"action":"accept","content":{"approve":false}})", 2, 1000,
       false,
       toolLine(2, "现场操作未获批准：批准表单被拒绝，或提交时未勾选批准；命令未发送。", true), 0},
      {"declined", R"({"action":"decline"})", 2, 1000, false,
       toolLine(2, "现场操作未获批准：批准表单被拒绝，或提交时未勾选批准；命令未发送。", true), 0},
      {"cancelled", R"({"action":"cancel"})", 2, 1000, false,
       toolLine(2, "现场操作未获批准：批准表单被取消；命令未发送。", true), 0},
      {"tampered", kAccept, 2, 1000, true,
       errorLine(2, -32602, "批准状态的签名不符（已被改动）；命令未发送。"), 0},
      {"expired", kAccept, 2, 120001, false,
       errorLine(2, -32602, "批准状态已过期（超过 120 秒）；命令未发送。"), 0},
      {"another command", kAccept, 3, 1000, false,
       errorLine(2, -32602,
                 "批准状态属于另一条命令（工具、参数、视觉程序目录或工程已变）；命令未发送。"),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all cases, so without this the counts would add up from one case to
    // the next.
    received.clear();
    std::string state = ask();
    EXPECT_TRUE(received.empty());  // asking sends nothing
    // Swaps the last character for one that surely differs and keeps the length, so the signature
    // check has to notice a single changed character.
    if (c.tamper) state[state.size() - 1] = state.back() == '0' ? '1' : '0';
    // The clock moves between the form and the retry. The expired case uses 120001 ms, one
    // millisecond past the 120 seconds named in its message.
    time.advance(static_cast<uint64_t>(c.after_ms));
    // Published after the clock has moved, so the snapshot is not as old as the form when the
    // retry is judged.
    publish(test_support::demoSnapshot(0, 0));
    EXPECT_EQ(serve(startCall(2, kAsking, c.retry_flow, retryWith(state, c.answer))), c.expected);
    EXPECT_EQ(received.size(), c.sent);
  }
}

// The clock stands still and both retries are for the same command, so the earlier use is the only
// ground for the second refusal. The count of one shows that the second retry sent nothing.
TEST_F(ModernApproval, AStateIsAcceptedOnce) {
  const std::string state = ask();
  EXPECT_EQ(serve(startCall(2, kAsking, 2, retryWith(state, kAccept))),
            toolLine(2, kConfirmed, false));
  EXPECT_EQ(serve(startCall(3, kAsking, 2, retryWith(state, kAccept))),
            errorLine(3, -32602, "批准状态已使用过一次；命令未发送。"));
  EXPECT_EQ(received.size(), 1u);
}

// The refusal names the missing capability in its data, so a host can act on it without reading
// the message. The second half changes the option on the live context, and the next call already
// follows it.
TEST_F(ModernApproval, AClientThatCannotAskIsToldWhichCapabilityIsMissing) {
  EXPECT_EQ(serve(startCall(1, kNotAsking, 2)),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32021,"message":"本服务以 )"
            R"(--human-approval required 启动：每次现场操作都须由人批准，但当前主机不支持询问用户)"
            R"(（MCP elicitation）；命令未发送。","data":{"requiredCapabilities":{"elicitation":)"
            R"({"form":{}}}}}})"
            "\n");
  EXPECT_TRUE(received.empty());
  // Where approval is only preferred, such a client acts on confirm=true, as before.
  context.options.human_approval = HumanApproval::preferred;
  EXPECT_EQ(serve(startCall(2, kNotAsking, 2)), toolLine(2, kConfirmed, false));
  EXPECT_EQ(received.size(), 1u);
}

}  // namespace
