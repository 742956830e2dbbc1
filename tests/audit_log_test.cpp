// --audit-log: one exact JSON line per control call, whatever its outcome, and no
// control call sent that cannot be recorded.
#include "tools/audit_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "bridge/json_escape.h"
#include "support/tool_fixture.h"

namespace {

namespace fs = std::filesystem;

using bridge::CommandReply;
using bridge::PendingCommand;

// The audit clock stands still at this instant, so every expected line bears the same time.
// Changing it means changing kTime and the started time in kServer as well.
constexpr int64_t kStartUtcMs = 1797458263123;  // 2026-12-16T21:57:43.123Z
constexpr char kTime[] = "\"time\":\"2026-12-16T21:57:43.123Z\"";

TEST(AuditLog, UtcTextHasMillisecondsAndZ) {
  EXPECT_EQ(tools::utcText(kStartUtcMs), "2026-12-16T21:57:43.123Z");
  // A century year that is a leap year, so the 29th must exist.
  EXPECT_EQ(tools::utcText(951782400000), "2000-02-29T00:00:00.000Z");
  EXPECT_EQ(tools::utcText(0), "1970-01-01T00:00:00.000Z");
  // One millisecond before the epoch must round down to the second before, with 999 ms. Division
  // that truncates towards zero would give second 0 and a negative remainder.
  EXPECT_EQ(tools::utcText(-1), "1969-12-31T23:59:59.999Z");
}

// Control calls run against a fake application whose reply each test chooses through answer. The
// audit clock and the server identity are fixed, so whole lines can be compared as text. Durations
// still vary between cases, because they do not come from the fixed UTC clock.
class AuditLogOfControlCalls : public test_support::ToolTest {
 protected:
  // Lies beside the vision directory, not in it. The base class is built first, so directory is
  // already set here.
  fs::path log_path = directory.string() + "-audit.jsonl";
  // Left empty, it means that the application takes the command but gives no reply.
  std::function<std::optional<CommandReply>(const PendingCommand&)> answer;
  bool peer_silent = false;
  // Filled before the reply is chosen, so an unanswered command is in it too; empty means that
  // nothing reached the application.
  std::vector<PendingCommand> received;

  AuditLogOfControlCalls() {
    context.options.control_enabled = true;
    context.audit_log.path = log_path;
    context.audit_log.utc_milliseconds = [] { return kStartUtcMs; };
    // The start lies 60000 ms before the fixed time: 21:57:43.123 becomes the 21:56:43.123 in
    // kServer.
    context.audit_log.server = {"00112233445566778899aabbccddeeff", 4242, kStartUtcMs - 60000};
  }

  void SetUp() override {
    // The demo data must be published before the poll, so that the link has read it by the time a
    // test makes its first call.
    publishDemo();
    context.link.poll({});
    answerEachTurn([this](const PendingCommand& command) -> std::optional<CommandReply> {
      received.push_back(command);
      if (!answer) return std::nullopt;
      return answer(command);
    });
    // A silent application reads nothing and publishes nothing.
    auto answering = time.on_sleep;
    // Wraps the hook that is in place at this point, so it has to come after answerEachTurn. The
    // flag is read at every sleep, which lets a case silence the application and wake it again.
    time.on_sleep = [this, answering] {
      if (!peer_silent) answering();
    };
  }

  void TearDown() override {
    std::error_code ignored;
    // The error_code form does not throw, and a test that wrote no log has nothing to remove.
    fs::remove(log_path, ignored);
  }

  std::string logText() const {
    // Binary mode keeps the bytes as they are on the disk, which the hashes depend on. A missing
    // file reads as empty text.
    std::ifstream in(log_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The log with each line's "prev" member checked and taken out: the first
  // line's is 64 zeros, every other one the SHA-256 of the line before.
  std::string unchainedLogText() const {
    // Walks the chain from the first line, so that expected lines can be written without hashes. A
    // line {"a":1,"prev":"00…"} comes back as {"a":1}.
    std::stringstream in(logText());
    std::string line;
    std::string result;
    std::string expected_prev(64, '0');
    while (std::getline(in, line)) {
      // Searched from the end, since "prev" is the last member and the same text might also occur
      // in the arguments.
      const size_t at = line.rfind(",\"prev\":\"");
      EXPECT_NE(at, std::string::npos) << line;
      // A line without the member ends the walk. An ASSERT cannot be used here because the method
      // returns a value.
      if (at == std::string::npos) return result;
      EXPECT_EQ(line.substr(at), ",\"prev\":\"" + expected_prev + "\"}") << line;
      // The hash covers the whole line, its own "prev" and the line feed included, so a change
      // anywhere in a line shows in the next one.
      expected_prev = tools::sha256Hex(line + "\n");
      result += line.substr(0, at) + "}\n";
    }
    return result;
  }
};

constexpr char kServer[] =
    R"("server":{"instance":"00112233445566778899aabbccddeeff","pid":4242,"started":"2026-12-16T21:56:43.123Z"})";

TEST_F(AuditLogOfControlCalls, OneExactLinePerControlCall) {
  const std::string unconfirmed_text =
      "视觉命令未在 900ms 内获得确认；不能把排队视为已执行。命令已撤回，之后不会执行。"
      "状态：视觉命令未在期限内确认，不会自动重放";
  const std::string not_connected_text =
      "Lumetra 未连接。请确认视觉软件已打开、使用同一 Windows 用户运行，且 MCP 的 --vision-dir "
      "指向 Lumetra.exe 所在目录。状态：视觉连接已断开，旧数据不可用于控制";
  // Arguments are recorded as the client gave them, while flow, key and value show what was
  // understood: 2.9 stays 2.9 in the arguments but becomes flow 2, and a stop without a flow
  // becomes flow 0. Calls refused before sending have a null command_id and epoch and no intent
  // line. Command ids run on across the cases, 1 to 4, and refused calls take none.
  struct Case {
    const char* name;
    const char* tool;
    const char* arguments;  // "" for none
    bool control_enabled;
    std::function<std::optional<CommandReply>(const PendingCommand&)> answer;
    bool stale;          // the application stopped publishing 3 s ago
    std::string line;    // the outcome line between its time and its "late"
    std::string intent;  // the intent line between its time and "directory"; "": none
  } cases[] = {
      {"control off", "vision_start", R"({"confirm":true,"flow":1})", false, nullptr, false,
       R"(,"tool":"vision_start","arguments":{"confirm":true,"flow":1},"flow":null,"key":null,"value":null,"command_id":null,"epoch":null,"outcome":"refused","message":"控制接口默认关闭。请由现场工程师使用 --enable-control 明确启动 MCP 服务。","duration_ms":0)",
       ""},
      {"no confirm, no arguments", "vision_stop", "", true, nullptr, false,
       R"(,"tool":"vision_stop","arguments":null,"flow":null,"key":null,"value":null,"command_id":null,"epoch":null,"outcome":"refused","message":"此操作会改变现场运行状态。请重新调用并传入 confirm=true。","duration_ms":0)",
       ""},
      {"malformed flow", "vision_run_once",
       R"({"confirm":true,"flow":[1,"a"],"note":{"b":false,"c":[1.5,2]}})", true, nullptr, false,
       R"(,"tool":"vision_run_once","arguments":{"confirm":true,"flow":[1,"a"],"note":{"b":false,"c":[1.5,2]}},"flow":null,"key":null,"value":null,"command_id":null,"epoch":null,"outcome":"refused","message":"参数 flow 无效：[…]。flow 必须是 0（全部已使能流程）或 1 到 2147483647 的流程号；命令未发送。","duration_ms":0)",
       ""},
      {"not connected", "vision_start", R"({"confirm":true,"flow":3})", true, nullptr, true,
       R"(,"tool":"vision_start","arguments":{"confirm":true,"flow":3},"flow":3,"key":null,"value":null,"command_id":null,"epoch":null,"outcome":"refused","message":")" +
           not_connected_text + R"(","duration_ms":495)",
       ""},
      {"confirmed", "vision_start", R"({"confirm":true,"flow":2.9})", true,
       [](const PendingCommand& c) {
         // Echoes the command's own id, which ties the reply to the command that is waiting.
         return CommandReply{c.id, true, "已启动"};
       },
       false,
       R"(,"tool":"vision_start","arguments":{"confirm":true,"flow":2.9},"flow":2,"key":null,"value":null,"command_id":1,"epoch":"7","outcome":"confirmed","message":"已启动","duration_ms":25)",
       R"(,"tool":"vision_start","arguments":{"confirm":true,"flow":2.9},"flow":2,"key":null,"value":null,"command_id":1,"epoch":"7")"},
      {"rejected", "vision_stop", R"({"confirm":"1"})", true,
       [](const PendingCommand& c) {
         // The quotes in this reply test that the message is escaped in the log line.
         return CommandReply{c.id, false, "设备\"忙\""};
       },
       false,
       R"(,"tool":"vision_stop","arguments":{"confirm":"1"},"flow":0,"key":null,"value":null,"command_id":2,"epoch":"7","outcome":"rejected","message":"设备\"忙\"","duration_ms":25)",
       R"(,"tool":"vision_stop","arguments":{"confirm":"1"},"flow":0,"key":null,"value":null,"command_id":2,"epoch":"7")"},
      {"unconfirmed and withdrawn", "vision_run_once", R"({"flow":1,"confirm":true})", true,
       nullptr, false,
       R"(,"tool":"vision_run_once","arguments":{"flow":1,"confirm":true},"flow":1,"key":null,"value":null,"command_id":3,"epoch":"7","outcome":"unconfirmed","message":")" +
           unconfirmed_text + R"(","duration_ms":1225)",
       R"(,"tool":"vision_run_once","arguments":{"flow":1,"confirm":true},"flow":1,"key":null,"value":null,"command_id":3,"epoch":"7")"},
      {"parameter written", "vision_write_parameter",
       R"({"confirm":true,"key":"threshold","value":0.1})", true,
       [](const PendingCommand& c) {
         return CommandReply{c.id, true, ""};
       },
       false,
       R"(,"tool":"vision_write_parameter","arguments":{"confirm":true,"key":"threshold","value":0.1},"flow":null,"key":"threshold","value":0.1,"command_id":4,"epoch":"7","outcome":"confirmed","message":"","duration_ms":25)",
       R"(,"tool":"vision_write_parameter","arguments":{"confirm":true,"key":"threshold","value":0.1},"flow":null,"key":"threshold","value":0.1,"command_id":4,"epoch":"7")"},
      {"parameter not writable", "vision_write_parameter",
       R"({"confirm":true,"key":"area","value":-2})", true, nullptr, false,
       R"(,"tool":"vision_write_parameter","arguments":{"confirm":true,"key":"area","value":-2},"flow":null,"key":"area","value":-2,"command_id":null,"epoch":null,"outcome":"refused","message":"该参数不存在或不允许通过 HMI/MCP 写入：area","duration_ms":0)",
       ""},
  };
  // Grows from case to case and is compared with the whole file each time, so a call that altered
  // earlier lines would fail as well.
  std::string expected;
  // Counts every control call, also the refused ones, unlike the command id: the fifth case is
  // call 5 with command_id 1.
  int call_number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context.options.control_enabled = c.control_enabled;
    answer = c.answer;
    peer_silent = c.stale;
    // With the application silent, nothing renews the published data while 3 s pass, so the link
    // finds it stale.
    if (c.stale) time.advance(3000);
    const tools::ToolResult result = call(c.tool, c.arguments);
    const std::string call_text = std::to_string(++call_number);
    // The intent comes first, because it is written before the command is sent. The directory goes
    // through jsonString since a path may hold characters that JSON must escape.
    if (!c.intent.empty()) {
      expected += R"({"record":"intent",)" + std::string(kTime) + c.intent + R"(,"directory":)" +
                  bridge::jsonString(directory.string()) +
                  R"(,"approval":"model_confirm_only","call":)" + call_text + "," + kServer + "}\n";
    }
    // A call without an intent was refused before it reached approval, so its outcome line has
    // null there.
    expected += R"({"record":"outcome",)" + std::string(kTime) + c.line +
                R"(,"late":false,"approval":)" +
                (c.intent.empty() ? "null" : "\"model_confirm_only\"") +
                R"(,"cancelled":false,"call":)" + call_text + "," + kServer + "}\n";
    EXPECT_EQ(unchainedLogText(), expected);
    if (c.stale) {
      // Brings the application back; otherwise the cases that follow would be refused as not
      // connected.
      peer_silent = false;
      publishDemo();
    }
  }
}

TEST_F(AuditLogOfControlCalls, ReadsAreNotRecorded) {
  for (const char* tool :
       {"vision_status", "vision_list_flows", "vision_read_values", "vision_read_snapshot"}) {
    call(tool);
  }
  // Not even an empty file may appear.
  EXPECT_FALSE(fs::exists(log_path));
}

TEST_F(AuditLogOfControlCalls, NothingIsWrittenWithoutTheOption) {
  context.audit_log.path.clear();
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  // An empty path turns recording off without blocking control: the call still succeeds.
  EXPECT_FALSE(call("vision_start", R"({"confirm":true})").isError);
  EXPECT_FALSE(fs::exists(log_path));
}

TEST_F(AuditLogOfControlCalls, CallThatCannotBeRecordedIsRefusedAndNotSent) {
  // The parent directory does not exist, so the file cannot be created.
  const fs::path unwritable = directory / "no-such-directory" / "audit.jsonl";
  context.audit_log.path = unwritable;
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  // Taken before the calls; an unchanged value afterwards shows that the refusal came before any
  // use of the link.
  const uint64_t sequence = context.link.seen_sequence;
  // Covers both kinds of control call, flow commands and parameter writes. One set of arguments
  // serves both.
  for (const char* tool : {"vision_start", "vision_write_parameter"}) {
    SCOPED_TRACE(tool);
    const tools::ToolResult result = call(tool, R"({"confirm":true,"key":"threshold","value":1})");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text, "审计日志无法写入，控制命令未发送：" + unwritable.string());
  }
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(context.link.seen_sequence, sequence);  // the link was not even polled
  EXPECT_TRUE(context.link.queue.commands.empty());
  // No id was used up either, so the first command that is really sent would still get 1.
  EXPECT_EQ(context.link.queue.next_id, 1u);
  // Reads go on as before.
  EXPECT_FALSE(call("vision_status").isError);
}

// Whatever is in the file already stays; a line is added at its end.
TEST_F(AuditLogOfControlCalls, LinesAreAppended) {
  // The stream is a temporary and closes at the end of the statement, so the text is in the file
  // before the call.
  std::ofstream(log_path, std::ios::binary) << "earlier line\n";
  // Without confirmation the call is refused, which adds one outcome line and no intent: two line
  // feeds in all.
  call("vision_stop", R"({"confirm":false})");
  const std::string text = logText();
  EXPECT_EQ(text.rfind("earlier line\n{", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

}  // namespace
