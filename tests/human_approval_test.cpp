// --human-approval and the host's cancellation, through the real request path: the
// request loop on scripted input over a fake clock, an in-process application.
#include "tools/human_approval.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "server/request_loop.h"
#include "support/scripted_input.h"
#include "support/tool_fixture.h"

namespace {

using bridge::CommandReply;
using bridge::PendingCommand;
using test_support::ReceivedRequest;
using test_support::ScriptedInput;
using tools::HumanApproval;

const std::string kInitializeAsking =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{"elicitation":{}},"clientInfo":{"name":"t","version":"1"}}})"
    "\n";
const std::string kInitializeNotAsking =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
    "\n";
const std::string kStartFlow2 =
    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"vision_start",)"
    R"("arguments":{"confirm":true,"flow":2}}})"
    "\n";

std::string toolLine(const std::string& id, const std::string& text, bool is_error) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + id +
         ",\"result\":{\"content\":[{\"type\":\"text\","
         "\"text\":\"" +
         text + "\"}]" + (is_error ? ",\"isError\":true" : "") + "}}";
}

std::string answerLine(const std::string& id, const std::string& result) {
  return R"({"jsonrpc":"2.0","id":")" + id + R"(","result":)" + result + "}\n";
}

const std::string kConfirmed = "连续启动已由 Lumetra 确认；流程=2。确认不等于 PLC/IO 物理反馈。";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class ApprovalPath : public test_support::ToolTest {
 protected:
  ScriptedInput input{time};
  std::vector<PendingCommand> received;
  bool acknowledge = true;

  ApprovalPath() { context.options.control_enabled = true; }

  void SetUp() override {
    publishDemo();
    context.link.poll({});
    // The application answers every command it reads, and publishes at each turn.
    answerEachTurn([this](const PendingCommand& command) -> std::optional<CommandReply> {
      received.push_back(command);
      if (!acknowledge) return std::nullopt;
      return CommandReply{command.id, true, ""};
    });
  }

  std::vector<std::string> serve() {
    std::ostringstream out;
    server::serveRequests(context, input.source(), out);
    return linesOf(out.str());
  }
};

// The form as a host receives it: the act in both languages, one required boolean.
TEST_F(ApprovalPath, TheFormNamesTheActAndAsksForOneBoolean) {
  context.options.human_approval = HumanApproval::required;
  input.add(0, kInitializeAsking + kStartFlow2);
  input.add(1000,
            answerLine("varnix-approval-1", R"({"action":"accept","content":{"approve":true}})"));
  const std::vector<std::string> lines = serve();
  ASSERT_EQ(lines.size(), 3u);
  const std::string directory = context.options.vision_directory.string();
  EXPECT_EQ(
      lines[1],
      R"({"jsonrpc":"2.0","id":"varnix-approval-1","method":"elicitation/create","params":)"
      R"({"mode":"form","message":"是否批准现场操作：连续启动 流程 2（vision_start）？工程：Demo；)"
      "视觉程序目录：" +
          directory +
          R"(。批准后命令才会发送给 Lumetra。\nApprove this act on the line: start flow 2 running )"
          R"(continuously (vision_start)? Project: Demo; vision directory: )" +
          directory +
          R"(. The command is sent to Lumetra only once approved.","requestedSchema":{"type":)"
          R"("object","properties":{"approve":{"type":"boolean","title":"批准 / Approve",)"
          R"("description":"勾选并提交即批准此操作；命令在批准后才发送。 / Check and submit to )"
          R"(approve this act; the command is sent only once approved.","default":false}},)"
          R"("required":["approve"]}}})");
  EXPECT_EQ(lines[2], toolLine("5", kConfirmed, false));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].flow, 2);
}

TEST_F(ApprovalPath, EachAnswerDecidesWhetherTheCommandIsSent) {
  const std::string not_askable =
      "本服务以 --human-approval required 启动：每次现场操作都须由人批准，但当前主机不支持询问用户"
      "（MCP elicitation）；命令未发送。";
  const std::string declined = "现场操作未获批准：批准表单被拒绝，或提交时未勾选批准；命令未发送。";
  struct Answer {
    const char* name;
    std::optional<std::string> line;  // after 1 s; nothing: never answered
    std::string refusal;              // empty: approved
  } answers[] = {
      {"accept, approve true",
       answerLine("varnix-approval-1", R"({"action":"accept","content":{"approve":true}})"), ""},
      {"accept, approve false",
       answerLine("varnix-approval-1", R"({"action":"accept","content":{"approve":false}})"),
       declined},
      {"accept, approve \"true\"",
       answerLine("varnix-approval-1", R"({"action":"accept","content":{"approve":"true"}})"),
       declined},
      {"accept without content", answerLine("varnix-approval-1", R"({"action":"accept"})"),
       declined},
      {"decline", answerLine("varnix-approval-1", R"({"action":"decline"})"), declined},
      {"cancel", answerLine("varnix-approval-1", R"({"action":"cancel"})"),
       "现场操作未获批准：批准表单被取消；命令未发送。"},
      {"an error",
       R"({"jsonrpc":"2.0","id":"varnix-approval-1","error":{"code":-32601,"message":"no"}})"
       "\n",
       "现场操作未获批准：主机对批准表单回答了错误；命令未发送。"},
      {"no answer", std::nullopt, "现场操作未获批准：120 秒内没有回答批准表单；命令未发送。"},
  };
  for (HumanApproval mode : {HumanApproval::required, HumanApproval::preferred}) {
    for (bool can_ask : {true, false}) {
      for (const Answer& answer : answers) {
        SCOPED_TRACE(std::string(mode == HumanApproval::required ? "required" : "preferred") +
                     (can_ask ? ", host asks: " : ", host cannot ask: ") + answer.name);
        context.options.human_approval = mode;
        received.clear();
        input.add(0, (can_ask ? kInitializeAsking : kInitializeNotAsking) + kStartFlow2);
        if (can_ask && answer.line) input.add(1000, *answer.line);
        const int64_t started = time.monotonic_microseconds;
        const std::vector<std::string> lines = serve();
        if (!can_ask) {
          // Nothing to ask with: required refuses, preferred acts on confirm=true.
          const bool refused = mode == HumanApproval::required;
          ASSERT_EQ(lines.size(), 2u);
          EXPECT_EQ(lines[1], toolLine("5", refused ? not_askable : kConfirmed, refused));
          EXPECT_EQ(received.size(), refused ? 0u : 1u);
          continue;
        }
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(
            lines[1].rfind(
                R"({"jsonrpc":"2.0","id":"varnix-approval-1","method":"elicitation/create")", 0),
            0u);
        const bool approved = answer.refusal.empty();
        EXPECT_EQ(lines[2], toolLine("5", approved ? kConfirmed : answer.refusal, !approved));
        EXPECT_EQ(received.size(), approved ? 1u : 0u);
        if (!answer.line) {
          EXPECT_EQ(time.monotonic_microseconds - started, tools::kApprovalWaitMs * 1000);
        }
        EXPECT_TRUE(context.link.queue.commands.empty());
      }
    }
  }
}

// Form elicitation is declared by "elicitation": {} or by one naming "form"; URL
// mode alone, null or another kind of value cannot show the form.
TEST_F(ApprovalPath, OnlyFormElicitationCanAsk) {
  context.options.human_approval = HumanApproval::required;
  const struct {
    const char* capabilities;
    bool asks;
  } cases[] = {
      {R"({"elicitation":{}})", true},
      {R"({"elicitation":{"form":{}}})", true},
      {R"({"elicitation":{"form":{},"url":{}}})", true},
      {R"({"elicitation":{"url":{}}})", false},
      {R"({"elicitation":null})", false},
      {R"({"elicitation":true})", false},
      {R"({"sampling":{}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities);
    input.add(0, std::string(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{)") +
                     R"("protocolVersion":"2025-11-25","capabilities":)" + c.capabilities + "}}\n" +
                     kStartFlow2);
    if (c.asks) input.add(10, answerLine("varnix-approval-1", R"({"action":"decline"})"));
    const std::vector<std::string> lines = serve();
    ASSERT_EQ(lines.size(), c.asks ? 3u : 2u);
    EXPECT_EQ(lines[1].find("elicitation/create") != std::string::npos, c.asks);
    EXPECT_NE(lines.back().find(c.asks ? "批准表单被拒绝" : "当前主机不支持询问用户"),
              std::string::npos);
  }
  EXPECT_TRUE(received.empty());
}

// The 900 ms for the acknowledgement start after the approval: an answer that
// takes a person 100 s leaves the command its whole wait.
TEST_F(ApprovalPath, TheAcknowledgementWaitStartsAfterApproval) {
  context.options.human_approval = HumanApproval::required;
  acknowledge = false;
  input.add(0, kInitializeAsking + kStartFlow2);
  input.add(100000,
            answerLine("varnix-approval-1", R"({"action":"accept","content":{"approve":true}})"));
  const std::vector<std::string> lines = serve();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("视觉命令未在 900ms 内获得确认；不能把排队视为已执行。命令已撤回"),
            std::string::npos)
      << lines[2];
  // Sent once approved, then withdrawn unanswered.
  ASSERT_FALSE(received.empty());
  for (const PendingCommand& command : received) EXPECT_EQ(command.id, 1u);
}

// A project switched while the person read the form is not the project they approved.
TEST_F(ApprovalPath, AProjectSwitchedDuringApprovalRefuses) {
  context.options.human_approval = HumanApproval::required;
  input.add(0, kInitializeAsking + kStartFlow2);
  input.add(1000,
            answerLine("varnix-approval-1", R"({"action":"accept","content":{"approve":true}})"));
  auto answering = time.on_sleep;
  time.on_sleep = [&] {
    bridge::Snapshot next = test_support::demoSnapshot(0, 0);
    next.epoch = 8;
    publish(next);
  };
  const std::vector<std::string> lines = serve();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], toolLine("5",
                               "批准期间 Lumetra 的工程已切换，批准的操作不适用于现在的工程；"
                               "命令未发送。请重新调用。",
                               true));
  EXPECT_TRUE(context.link.queue.commands.empty());
  EXPECT_EQ(context.link.queue.next_id, 1u);
}

// While the form waits: a ping is answered at once, other requests wait their
// turn, and an answer that comes too late is dropped, never answered.
TEST_F(ApprovalPath, InputIsServedWhileTheFormWaits) {
  context.options.human_approval = HumanApproval::required;
  input.add(0, kInitializeAsking + kStartFlow2);
  input.add(10, R"({"jsonrpc":"2.0","id":6,"method":"ping"})"
                "\n"
                R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"
                "\n");
  input.add(10, R"({"jsonrpc":"2.0","id":8,"method":"ping"})"
                "\r\n\n");
  input.add(1000, answerLine("varnix-approval-1", R"({"action":"decline"})"));
  input.add(10,
            answerLine("varnix-approval-1", R"({"action":"accept","content":{"approve":true}})"));
  input.add(10, R"({"jsonrpc":"2.0","id":9,"method":"ping"})"
                "\n");
  const std::vector<std::string> lines = serve();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":6,"result":{}})");
  EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":8,"result":{}})");
  EXPECT_EQ(lines[4].rfind(R"({"jsonrpc":"2.0","id":5,"result":)", 0), 0u);
  EXPECT_EQ(lines[5].rfind(R"({"jsonrpc":"2.0","id":7,"result":{"tools":)", 0), 0u);
  EXPECT_EQ(lines[6], R"({"jsonrpc":"2.0","id":9,"result":{}})");
  EXPECT_TRUE(received.empty());
}

// A cancellation while the form waits withdraws the call: no answer, nothing sent;
// one naming a request that waits its turn drops that request.
TEST_F(ApprovalPath, CancellationDuringTheFormEndsTheCallUnanswered) {
  context.options.human_approval = HumanApproval::required;
  input.add(0, kInitializeAsking + kStartFlow2);
  input.add(10, R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"
                "\n");
  input.add(10, R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})"
                "\n");
  input.add(
      10,
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5,"reason":"stop"}})"
      "\n");
  input.add(10,
            answerLine("varnix-approval-1", R"({"action":"accept","content":{"approve":true}})"));
  input.add(10, R"({"jsonrpc":"2.0","id":9,"method":"ping"})"
                "\n");
  const std::vector<std::string> lines = serve();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":9,"result":{}})");
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(context.link.queue.next_id, 1u);
}

// A host that closes its input while the form waits can no longer approve.
TEST_F(ApprovalPath, InputEndingWhileTheFormWaitsRefuses) {
  context.options.human_approval = HumanApproval::required;
  input.stays_open = false;
  input.add(0, kInitializeAsking + kStartFlow2);
  const std::vector<std::string> lines = serve();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], toolLine("5", "现场操作未获批准：批准表单被取消；命令未发送。", true));
  EXPECT_TRUE(received.empty());
}

// Without --human-approval nothing is asked, whatever the host can do.
TEST_F(ApprovalPath, WithoutTheOptionNothingIsAsked) {
  input.add(0, kInitializeAsking + kStartFlow2);
  const std::vector<std::string> lines = serve();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].find("\"protocolVersion\":\"2025-03-26\""), 34u) << lines[0];
  EXPECT_EQ(lines[1], toolLine("5", kConfirmed, false));
  EXPECT_EQ(received.size(), 1u);
}

const std::string kCancelStart =
    R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})"
    "\n";

// Cancelled while it waits for the acknowledgement, the command is taken out of
// the next request and never runs; the call is not answered, and requests that
// came meanwhile keep their order.
TEST_F(ApprovalPath, CancellationBeforeTheAcknowledgementWithdrawsTheCommand) {
  acknowledge = false;
  input.add(0, kInitializeAsking + kStartFlow2);
  auto answering = time.on_sleep;
  bool told = false;
  time.on_sleep = [&] {
    answering();
    // The host's stop button, once the application has seen the command.
    if (!received.empty() && !told) {
      told = true;
      input.add(0, R"({"jsonrpc":"2.0","id":6,"method":"ping"})"
                   "\n" +
                       kCancelStart);
    }
  };
  const std::vector<std::string> lines = serve();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":6,"result":{}})");
  EXPECT_EQ(received.size(), 1u);  // in one request, then in none
  EXPECT_TRUE(context.link.queue.commands.empty());
  time.on_sleep = nullptr;
  peer.request_sequence = 0;  // read the region's request again
  ReceivedRequest last;
  ASSERT_TRUE(peer.readRequest(&last));
  EXPECT_TRUE(last.commands.empty());
}

// An acknowledgement that came before the withdrawal reached the application: the
// command ran, the record says so, and the call is still not answered.
TEST_F(ApprovalPath, CancellationAfterTheAcknowledgementIsRecordedAsConfirmed) {
  const std::filesystem::path log_path = directory.string() + "-audit.jsonl";
  context.audit_log.path = log_path;
  input.add(0, kInitializeAsking + kStartFlow2);
  auto answering = time.on_sleep;
  bool told = false;
  time.on_sleep = [&] {
    answering();  // acknowledges what it read
    if (!received.empty() && !told) {
      told = true;
      input.add(0, kCancelStart);
    }
  };
  const std::vector<std::string> lines = serve();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(received.size(), 1u);
  // The intent line, then the outcome line: confirmed, and cancelled by the host.
  std::ifstream log(log_path);
  std::string intent;
  std::string outcome;
  std::getline(log, intent);
  std::getline(log, outcome);
  EXPECT_NE(intent.find(R"("record":"intent")"), std::string::npos) << intent;
  EXPECT_NE(outcome.find(R"("command_id":1,"epoch":"7","outcome":"confirmed","message":)"),
            std::string::npos)
      << outcome;
  EXPECT_NE(outcome.find(R"("late":false,"approval":"model_confirm_only","cancelled":true)"),
            std::string::npos)
      << outcome;
  std::filesystem::remove(log_path);
}

}  // namespace
