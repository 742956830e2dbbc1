/*
 * Drives the control tools against a simulated application, and calls submitCommand directly where
 * its outcome matters more than the text. A call checks its arguments, queues a command on
 * context.link and polls while it waits; at each sleep the fake clock runs a hook, in which the
 * peer reads the request and publishes a snapshot that may hold a reply. Tests steer this through
 * answer and scene, or set time.on_sleep themselves to pause the application, switch the project
 * or let time jump. They then compare the text given to the caller, the link's queue, and the
 * request that the peer can still read from the region.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "support/tool_fixture.h"
#include "tools/flow_control.h"
#include "tools/submit_command.h"

namespace {

using bridge::CommandReply;
using bridge::PendingCommand;
using bridge::Snapshot;
using test_support::demoSnapshot;
using test_support::ReceivedRequest;

// These tools take a flow and share their refusal texts. vision_write_parameter has its own
// wording and is tested apart from them.
const char* const kFlowTools[] = {"vision_run_once", "vision_start", "vision_stop"};
// Passed as the call's deadline, an absolute time in monotonic microseconds. It lies so far off
// that only the command's own limits can end the wait.
constexpr int64_t kNoCallLimit = INT64_MAX;

// Leaves the fixture's options as they are, which means that control is off.
class ControlDisabled : public test_support::ToolTest {};

TEST_F(ControlDisabled, EveryControlToolRefusesWithoutTouchingTheLink) {
  // Gives the link a snapshot that a poll would take in, so a seen_sequence still at 0 at the end
  // shows that no tool polled.
  publishDemo();
  for (const char* tool : kFlowTools) {
    SCOPED_TRACE(tool);
    const tools::ToolResult result = call(tool, "{\"confirm\":true,\"flow\":1}");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text,
              "控制接口默认关闭。请由现场工程师使用 --enable-control 明确启动 MCP 服务。");
  }
  const tools::ToolResult write =
      call("vision_write_parameter", "{\"confirm\":true,\"key\":\"threshold\",\"value\":1}");
  EXPECT_TRUE(write.isError);
  EXPECT_EQ(write.text,
            "参数写入默认关闭。请由现场工程师使用 --enable-control 明确启动 MCP 服务。");
  ReceivedRequest request;
  EXPECT_FALSE(peer.readRequest(&request));
  EXPECT_EQ(context.link.seen_sequence, 0u);
}

// Turns control on and lets the peer play the application. After SetUp the link has taken in one
// snapshot, and the peer takes a turn at each sleep. Tests that need a silent application clear
// time.on_sleep.
class ControlTools : public test_support::ToolTest {
 protected:
  ControlTools() { context.options.control_enabled = true; }

  // While a tool waits, the peer answers each command it reads with `answer`
  // (nothing: no reply) and publishes `scene` fresh at every turn.
  std::function<std::optional<CommandReply>(const PendingCommand&)> answer;
  // The hook asks for it again at each turn, so a change made by a test shows in the next
  // publication.
  Snapshot scene = demoSnapshot(0, 0);
  std::vector<PendingCommand> received;

  void peerAnswers() {
    answerEachTurn(
        [this](const PendingCommand& command) -> std::optional<CommandReply> {
          // Recorded before answer is looked at, so commands that get no reply are seen as well.
          received.push_back(command);
          if (!answer) return std::nullopt;
          return answer(command);
        },
        [this] { return scene; });
  }

  void SetUp() override {
    // The snapshot has to be in the region before the poll, which takes it in and so connects the
    // link. The hook is installed last and plays no part in this first exchange.
    publish(scene);
    context.link.poll({});
    peerAnswers();
  }

  // A fresh snapshot that any poll cycle would take in.
  uint64_t sequenceBeforeCall() {
    // Returns the sequence the link has seen so far while a newer snapshot lies waiting. A single
    // poll would raise it, so finding it unchanged after a call proves that the call ended before
    // polling.
    time.advance(1);
    publish(scene);
    return context.link.seen_sequence;
  }
};

TEST_F(ControlTools, ConfirmMustBeTrue) {
  const uint64_t sequence = sequenceBeforeCall();
  // An upper-case "TRUE", the number 0 and an object do not count as consent, though the string
  // "1" does in EachActionQueuesItsCode. These arguments lack key and value too, yet the write
  // answers about confirm, so that is checked first.
  for (const char* arguments : {"{}", "{\"confirm\":false}", "{\"confirm\":\"TRUE\"}",
                                "{\"confirm\":0}", "{\"confirm\":{}}"}) {
    SCOPED_TRACE(arguments);
    const tools::ToolResult result = call("vision_start", arguments);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text, "此操作会改变现场运行状态。请重新调用并传入 confirm=true。");
    const tools::ToolResult write = call("vision_write_parameter", arguments);
    EXPECT_EQ(write.text, "参数写入会改变工程的现场行为。请重新调用并传入 confirm=true。");
  }
  EXPECT_EQ(context.link.seen_sequence, sequence);  // never polled
}

TEST_F(ControlTools, FlowArgumentConversion) {
  // Fractions are dropped, so 2147483647.9 still gives the largest 32-bit value, while 2147483648
  // is refused in the next test. Negative zero counts as 0.
  struct Case {
    const char* arguments;
    int32_t flow;
  } cases[] = {
      {"{\"flow\":2.9}", 2},
      {"{}", 0},
      {"{\"flow\":0}", 0},
      {"{\"flow\":-0.0}", 0},
      {"{\"flow\":1}", 1},
      {"{\"flow\":2147483647}", 2147483647},
      {"{\"flow\":2147483647.9}", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const server::ParsedRequest request = server::parseRequestLine(c.arguments);
    // No row expects -7, so a readFlow that reported success without setting the flow would be
    // noticed.
    int32_t flow = -7;
    EXPECT_TRUE(tools::readFlow(request.root(), &flow));
    EXPECT_EQ(flow, c.flow);
  }
}

// A malformed flow must never become flow 0, which the application reads as every
// enabled flow: it is refused before the link is polled, and nothing is queued.
TEST_F(ControlTools, MalformedFlowIsRefusedNamingItsValue) {
  const uint64_t sequence = sequenceBeforeCall();
  // Plain conversion would hide these errors: 0.5 and -0.5 would be cut to 0, and 4294967297,
  // which is 2^32 + 1, would become 1 in 32 bits. shown is the value as the answer repeats it:
  // strings keep their quotes, 1e400 overflows to infinity, and arrays and objects are shortened
  // to their brackets.
  struct Case {
    const char* flow;
    const char* shown;
  } cases[] = {
      {"-1", "-1"},
      {"-0.5", "-0.5"},
      {"\"2\"", "\"2\""},
      {"0.5", "0.5"},
      {"1e-9", "1e-09"},
      {"2147483648", "2147483648"},
      {"4294967297", "4294967297"},
      {"-2147483649", "-2147483649"},
      {"1e400", "∞"},
      {"[1]", "[…]"},
      {"{\"n\":1}", "{…}"},
      {"true", "true"},
      {"false", "false"},
      // Models fill unset optional arguments with null; flow 0 is every flow.
      {"null", "null"},
  };
  for (const char* tool : kFlowTools) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tool) + " " + c.flow);
      const tools::ToolResult result =
          call(tool, std::string("{\"confirm\":true,\"flow\":") + c.flow + "}");
      EXPECT_TRUE(result.isError);
      EXPECT_EQ(result.text, std::string("参数 flow 无效：") + c.shown +
                                 "。flow 必须是 0（全部已使能流程）或 1 到 2147483647 的流程号；"
                                 "命令未发送。");
    }
  }
  EXPECT_EQ(context.link.seen_sequence, sequence);  // never polled
  EXPECT_TRUE(context.link.queue.commands.empty());
  // An id still at 1 shows that no command was ever admitted, which an empty queue alone would not
  // prove.
  EXPECT_EQ(context.link.queue.next_id, 1u);
  EXPECT_TRUE(received.empty());
}

TEST_F(ControlTools, MissingFlowStillMeansZeroAndFractionsTruncate) {
  // The reply repeats the command's id, by which the link finds the waiting command it belongs to.
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  struct Case {
    const char* arguments;
    int32_t flow;
  } cases[] = {
      {"{\"confirm\":true}", 0},
      {"{\"confirm\":true,\"flow\":0}", 0},
      {"{\"confirm\":true,\"flow\":2.9}", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // received grows from call to call; cleared here, it must hold exactly the one command of this
    // case.
    received.clear();
    const tools::ToolResult result = call("vision_start", c.arguments);
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.text, "连续启动已由 Lumetra 确认；流程=" + std::to_string(c.flow) +
                               "。确认不等于 PLC/IO 物理反馈。");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].flow, c.flow);
  }
}

TEST_F(ControlTools, AcknowledgedStartNamesTheConvertedFlow) {
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, "已启动"}; };
  const tools::ToolResult result = call("vision_start", "{\"confirm\":true,\"flow\":2.9}");
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(result.text, "连续启动已由 Lumetra 确认；流程=2。确认不等于 PLC/IO 物理反馈。");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].action, bridge::CommandAction::start);
  EXPECT_EQ(received[0].flow, 2);
  // An acknowledged command has left the queue, so later requests do not carry it again.
  EXPECT_TRUE(context.link.queue.commands.empty());
}

TEST_F(ControlTools, EachActionQueuesItsCode) {
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  EXPECT_EQ(call("vision_run_once", "{\"confirm\":true,\"flow\":1}").text,
            "单次运行已由 Lumetra 确认；流程=1。确认不等于 PLC/IO 物理反馈。");
  EXPECT_EQ(call("vision_stop", "{\"confirm\":\"1\"}").text,
            "停止已由 Lumetra 确认；流程=0。确认不等于 PLC/IO 物理反馈。");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].action, bridge::CommandAction::run_once);
  EXPECT_EQ(received[1].action, bridge::CommandAction::stop);
}

TEST_F(ControlTools, RejectionCarriesTheApplicationsReason) {
  // The application's own words must appear unchanged after the colon, and a refusal must come
  // back as an error result.
  answer = [](const PendingCommand& c) { return CommandReply{c.id, false, "流程未使能"}; };
  const tools::ToolResult result = call("vision_stop", "{\"confirm\":true,\"flow\":3}");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text, "停止命令被 Lumetra 拒绝：流程未使能");
}

TEST_F(ControlTools, ProjectSwitchDuringTheWaitCancels) {
  // Takes the place of the answering peer, so no reply comes. The demo project has epoch 7, and a
  // snapshot with epoch 8 arrives during the first wait. The link then cancels the command itself,
  // and the tool words this like a refusal although the application sent none.
  time.on_sleep = [this] {
    Snapshot switched = scene;
    switched.epoch = 8;
    publish(switched);
  };
  const tools::ToolResult result = call("vision_run_once", "{\"confirm\":true,\"flow\":1}");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text, "单次运行命令被 Lumetra 拒绝：视觉工程已切换，旧命令已取消");
}

TEST_F(ControlTools, UnansweredCommandIsWithdrawnBeforeTheAnswer) {
  // answer is not set: the peer reads the command and goes on publishing but gives no reply. The
  // link stays connected, so only the time limits can end the wait.
  const int64_t started = time.monotonic_microseconds;
  const uint64_t created = time.tick;
  const tools::ToolResult result = call("vision_start", "{\"confirm\":true,\"flow\":1}");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text,
            "视觉命令未在 900ms 内获得确认；不能把排队视为已执行。命令已撤回，之后不会执行。"
            "状态：视觉命令未在期限内确认，不会自动重放");
  // Watched until the application can no longer act on it, and not longer.
  const int64_t waited_ms = (time.monotonic_microseconds - started) / 1000;
  // Counted from the creation of the command: its lifetime plus the margin in which a late reply
  // may still come in. An answer before that could claim a withdrawal although the application had
  // already taken the command.
  EXPECT_GT(time.tick - created, bridge::kCommandTimeoutMs + bridge::kLateReplyMarginMs);
  EXPECT_LE(waited_ms, 1500);
  EXPECT_TRUE(context.link.queue.commands.empty());
  ASSERT_FALSE(received.empty());

  // The last request written before the answer no longer carries it.
  time.on_sleep = nullptr;
  peer.request_sequence = 0;  // read the region's request again
  ReceivedRequest last;
  ASSERT_TRUE(peer.readRequest(&last));
  EXPECT_TRUE(last.commands.empty());
}

TEST_F(ControlTools, DisconnectedApplicationGetsTheNotConnectedResult) {
  time.on_sleep = nullptr;
  // Two seconds without a snapshot are enough for the link to count as disconnected. The tool must
  // say so at once and leave nothing in the queue.
  time.advance(2000);
  const tools::ToolResult result = call("vision_start", "{\"confirm\":true}");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text.rfind("Lumetra 未连接。", 0), 0u);
  EXPECT_TRUE(context.link.queue.commands.empty());
}

TEST_F(ControlTools, FullQueueRefusesAtAdmission) {
  // Fills the queue to its limit of 64 directly through the link, without a wait in which the peer
  // could answer. The expected text says nothing of a withdrawal, because a command that was not
  // admitted cannot be withdrawn.
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(context.link.enqueueCommand(bridge::CommandAction::start, 1, "", 0, ""));
  }
  const tools::ToolResult result = call("vision_start", "{\"confirm\":true}");
  EXPECT_EQ(result.text,
            "视觉命令未在 900ms 内获得确认；不能把排队视为已执行。状态：命令参数无效或队列已满");
}

TEST_F(ControlTools, ReplyAlreadyPublishedSettlesInOneCycle) {
  time.on_sleep = nullptr;
  Snapshot answered = scene;
  answered.replies = {{1, true, "ok"}};  // the id the next command gets
  publish(answered);
  // The reply lies in the region before the command is queued. The first poll therefore settles
  // it, and the count of sleeps must not move.
  const int sleeps_before = time.sleeps;
  const tools::CommandOutcome outcome =
      tools::submitCommand(context.link, bridge::CommandAction::start, 1, "", 0, kNoCallLimit);
  ASSERT_TRUE(outcome.reply);
  EXPECT_TRUE(outcome.reply->accepted);
  EXPECT_FALSE(outcome.late);
  EXPECT_EQ(time.sleeps, sleeps_before);
}

TEST_F(ControlTools, OtherCommandsEventsAreDiscardedDuringTheWait) {
  // Left over from a command that nobody waits for any more. Its id differs, so it must not pass
  // for the reply to the new command, and it must not stay behind for the next caller either.
  context.link.queue.events.push_back(CommandReply{77, true, "old"});
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  ASSERT_TRUE(
      tools::submitCommand(context.link, bridge::CommandAction::start, 1, "", 0, kNoCallLimit)
          .reply);
  EXPECT_TRUE(context.link.takeEvents().empty());
}

// A paused application that resumes after the tool gave up finds nothing to run.
TEST_F(ControlTools, ApplicationResumingAfterTheCallRunsNothing) {
  time.on_sleep = nullptr;  // paused: publishes nothing, reads nothing
  const tools::ToolResult result = call("vision_run_once", "{\"confirm\":true,\"flow\":1}");
  EXPECT_TRUE(result.isError);
  EXPECT_NE(result.text.find("命令已撤回，之后不会执行。"), std::string::npos);
  EXPECT_TRUE(context.link.isConnected());  // paused for less than 2 s

  // It resumes at once and reads the request in the region: no command in it.
  peer.request_sequence = 0;
  ReceivedRequest resumed;
  ASSERT_TRUE(peer.readRequest(&resumed));
  EXPECT_TRUE(resumed.commands.empty());
  // The session shows that the request comes from this link, so its empty command list is the
  // withdrawal itself.
  EXPECT_EQ(resumed.session, context.link.session);
}

// Resumed after 900 ms but while the command is still fresh: it runs, and the tool
// says so instead of "not confirmed".
TEST_F(ControlTools, LateAcknowledgementIsReportedAsSuch) {
  // In the second row the application resumes at 975 ms and takes the command, which is still
  // under 1000 ms old. Its reply is published from 975 + 75 = 1050 ms on, when the command is past
  // that age, and the tool must still be watching then.
  struct Case {
    const char* name;
    uint64_t resume_after_ms;  // the application is paused until then
    uint64_t reply_delay_ms;   // and publishes its reply this much later
    bool accepted;
    const char* tool;
    const char* arguments;
    const char* text;
  } cases[] = {
      {"acknowledged at 950 ms", 950, 0, true, "vision_run_once", "{\"confirm\":true,\"flow\":1}",
       "单次运行已由 Lumetra 确认；流程=1。确认不等于 PLC/IO 物理反馈。确认晚于 900ms 到达。"},
      {"taken in its last fresh moment, answered after the time-out", 975, 75, true,
       "vision_write_parameter", "{\"confirm\":true,\"key\":\"threshold\",\"value\":3}",
       "参数写入已由 Lumetra 确认：threshold = 3.000000。请读取 vision_read_values "
       "确认后续数值。确认晚于 900ms 到达。"},
      {"rejected late", 950, 0, false, "vision_stop", "{\"confirm\":true,\"flow\":2}",
       "停止命令被 Lumetra 拒绝：流程未使能"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t created = time.tick;
    uint64_t taken = 0;  // the id the application took
    // Plays an application that is silent until resume_after_ms, then takes a fresh command and
    // publishes at each turn, with the reply once its delay has passed. The lambda refers to
    // locals of this loop turn, so it has to be cleared before the turn ends.
    time.on_sleep = [&] {
      const uint64_t age = time.tick - created;
      if (age < c.resume_after_ms) return;  // paused
      ReceivedRequest request;
      // Once a command is taken, requests are no longer read, so a withdrawal written later does
      // not undo it.
      if (taken == 0 && peer.readRequest(&request)) {
        for (const PendingCommand& command : request.commands) {
          // The application acts on a command only while it is fresh.
          if (time.tick - command.created < 1000) taken = command.id;
        }
      }
      Snapshot next = scene;
      if (taken != 0 && age >= c.resume_after_ms + c.reply_delay_ms) {
        next.replies.push_back(CommandReply{taken, c.accepted, "流程未使能"});
      }
      publish(next);
    };
    const tools::ToolResult result = call(c.tool, c.arguments);
    // Makes sure the row tests what it says: without a command taken by the application there
    // would be no late reply to report.
    EXPECT_NE(taken, 0u);
    EXPECT_EQ(result.isError, !c.accepted);
    EXPECT_EQ(result.text, c.text);
    EXPECT_TRUE(context.link.queue.commands.empty());
    time.on_sleep = nullptr;
    // A fresh snapshot without replies goes to the link before the next row starts, so that row
    // begins connected and with no reply left in the region.
    time.advance(10);
    publish(scene);
    context.link.poll({});
  }
}

// A command cut short by the call's limit while still fresh is withdrawn at once,
// and the request written before the answer no longer carries it.
TEST_F(ControlTools, CallLimitWithdrawsAQueuedCommand) {
  time.on_sleep = nullptr;
  // The limit is 300 ms from now, well before the 900 ms allowed for a confirmation, so the
  // command is still fresh when the wait is cut short.
  const int64_t limit = time.monotonic_microseconds + 300 * 1000;
  const tools::CommandOutcome outcome =
      tools::submitCommand(context.link, bridge::CommandAction::start, 1, "", 0, limit);
  // queued records that the command was admitted and stays true after its withdrawal. With no
  // reply beside it, the command was neither accepted nor refused.
  EXPECT_TRUE(outcome.queued);
  EXPECT_FALSE(outcome.reply);
  EXPECT_TRUE(context.link.queue.commands.empty());
  peer.request_sequence = 0;
  ReceivedRequest last;
  ASSERT_TRUE(peer.readRequest(&last));
  EXPECT_TRUE(last.commands.empty());
}

// ---- vision_write_parameter ----

// A key the request writer cannot carry is refused at once: queued, it would stop
// every later request, views included.
TEST_F(ControlTools, UncarriableKeyIsRefusedAndTheLinkKeepsWorking) {
  // Each key passes through C++ and then JSON escapes. The second arrives with a double quote at
  // both ends, the third with the control character U+0007 at its end.
  const char* const keys[] = {"op's gain", "\\\"quoted\\\"", "bell\\u0007"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    const uint64_t sequence = sequenceBeforeCall();
    const tools::ToolResult result =
        call("vision_write_parameter",
             std::string("{\"confirm\":true,\"key\":\"") + key + "\",\"value\":1}");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text,
              "参数 key 无法经请求通道原样传给 Lumetra（含单引号、控制字符或无效 UTF-8，"
              "首尾均为双引号，或长度达到 4096 字节）；写入未发送。");
    EXPECT_EQ(context.link.seen_sequence, sequence);  // answered at once
    EXPECT_TRUE(context.link.queue.commands.empty());
  }

  // The next image request and the next write still reach the application.
  bridge::LiveValue threshold;
  // The write at the end needs a writable entry with this key. Kept in scene, it is still there in
  // each snapshot the peer publishes later.
  threshold.key = "threshold";
  threshold.writable = true;
  scene.values = {threshold};
  publish(scene);
  // The peer stays silent for the image request, and the test reads the region itself once refresh
  // and poll have run.
  time.on_sleep = nullptr;
  ASSERT_TRUE(context.link.refresh({{1, 0, ""}}, 800));
  time.advance(60);
  context.link.poll({{1, 0, ""}});
  peer.request_sequence = 0;
  ReceivedRequest views;
  ASSERT_TRUE(peer.readRequest(&views));
  ASSERT_EQ(views.views.size(), 1u);
  EXPECT_EQ(views.views[0].flow, 1);
  // This text in the status would mean that a command with an unusable key or value had reached
  // the request writer after all.
  EXPECT_EQ(context.link.status_text.find("命令文本/数值无效"), std::string::npos);

  peerAnswers();
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, "ok"}; };
  const tools::ToolResult write =
      call("vision_write_parameter", "{\"confirm\":true,\"key\":\"threshold\",\"value\":5}");
  EXPECT_FALSE(write.isError);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().key, "threshold");
}

// Numbers reach the application with their JSON value, not the reader's 32-bit one.
TEST_F(ControlTools, WrittenValuesArriveExactly) {
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, "ok"}; };
  // 3000000000 is above the 32-bit maximum, and the last two rows sit on the 32-bit limits.
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even one, 2^53.
  // The values are compared for equality, without a tolerance.
  struct Case {
    const char* value;
    double expected;
  } cases[] = {
      {"3000000000", 3000000000.0},
      {"-9007199254740992", -9007199254740992.0},
      {"9007199254740993", 9007199254740992.0},  // the nearest double
      {"12345678901", 12345678901.0},
      {"1e15", 1e15},
      {"1E15", 1e15},
      {"-111111111111111111312", -111111111111111111312.0},
      {"2147483647", 2147483647.0},
      {"-2147483648", -2147483648.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    received.clear();
    const tools::ToolResult result =
        call("vision_write_parameter",
             std::string("{\"confirm\":true,\"key\":\"threshold\",\"value\":") + c.value + "}");
    EXPECT_FALSE(result.isError) << result.text;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].value, c.expected);
  }
}

TEST_F(ControlTools, ParameterKeyAndValueMustBeUsable) {
  const uint64_t sequence = sequenceBeforeCall();
  // A number written as a string is not converted, 1e400 overflows to infinity and is refused, and
  // null counts as missing. All these cases share one text and end before the link is polled.
  for (const char* arguments :
       {"{\"confirm\":true,\"value\":1}", "{\"confirm\":true,\"key\":\"\",\"value\":1}",
        "{\"confirm\":true,\"key\":\"threshold\"}",
        "{\"confirm\":true,\"key\":\"threshold\",\"value\":\"1.5\"}",
        "{\"confirm\":true,\"key\":\"threshold\",\"value\":1e400}",
        "{\"confirm\":true,\"key\":null,\"value\":1}",
        "{\"confirm\":true,\"key\":\"threshold\",\"value\":null}",
        "{\"confirm\":true,\"key\":null,\"value\":null}"}) {
    SCOPED_TRACE(arguments);
    const tools::ToolResult result = call("vision_write_parameter", arguments);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text, "参数 key 或 value 无效。");
  }
  EXPECT_EQ(context.link.seen_sequence, sequence);
}

TEST_F(ControlTools, OnlyAWritableFirstEntryMayBeWritten) {
  // Two entries share the key "gain", the locked one first. The refusal shows that the search
  // stops at the first match and does not go on to a writable one; "THRESHOLD" shows that keys are
  // matched with their case.
  bridge::LiveValue locked;
  locked.key = "gain";
  bridge::LiveValue open = locked;
  open.writable = true;
  scene.values.push_back(locked);
  scene.values.push_back(open);  // the first entry decides
  publish(scene);
  for (const char* key : {"gain", "THRESHOLD", "missing"}) {
    SCOPED_TRACE(key);
    const tools::ToolResult result =
        call("vision_write_parameter",
             std::string("{\"confirm\":true,\"key\":\"") + key + "\",\"value\":1}");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text, std::string("该参数不存在或不允许通过 HMI/MCP 写入：") + key);
  }
  EXPECT_TRUE(received.empty());
}

TEST_F(ControlTools, AcknowledgedWriteShowsTheValueInFixedPoint) {
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, "ok"}; };
  // The value is shown with six decimals and without an exponent. A double holds 1e20 exactly, so
  // its digits are followed by zeros only.
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {
      {"1.5", "1.500000"},
      {"-0.25", "-0.250000"},
      {"1e20", "100000000000000000000.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const tools::ToolResult result =
        call("vision_write_parameter",
             std::string("{\"confirm\":true,\"key\":\"threshold\",\"value\":") + c.value + "}");
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.text, std::string("参数写入已由 Lumetra 确认：threshold = ") + c.text +
                               "。请读取 vision_read_values 确认后续数值。");
  }
  // Not cleared between the cases, so it holds one command for each of the three rows, and the
  // first is the write of 1.5. A write is not bound to a flow and goes out with flow 0.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].action, bridge::CommandAction::write_parameter);
  EXPECT_EQ(received[0].key, "threshold");
  EXPECT_EQ(received[0].value, 1.5);
  EXPECT_EQ(received[0].flow, 0);
}

TEST_F(ControlTools, WriteRejectedOrCancelled) {
  answer = [](const PendingCommand& c) { return CommandReply{c.id, false, "超出范围"}; };
  const std::string arguments = "{\"confirm\":true,\"key\":\"threshold\",\"value\":9}";
  EXPECT_EQ(call("vision_write_parameter", arguments).text, "参数写入被 Lumetra 拒绝：超出范围");

  // The application stops publishing while the write waits.
  time.on_sleep = [this] { time.tick += 2000; };
  const tools::ToolResult lost = call("vision_write_parameter", arguments);
  EXPECT_TRUE(lost.isError);
  EXPECT_EQ(lost.text, "参数写入被 Lumetra 拒绝：视觉连接已断开，旧数据不可用于控制");
}

TEST_F(ControlTools, UnansweredWriteIsWithdrawn) {
  // answer is not set, so the write runs into the same time limits as an unanswered start, but the
  // text speaks of a write that will not take effect.
  const tools::ToolResult result =
      call("vision_write_parameter", "{\"confirm\":true,\"key\":\"threshold\",\"value\":2}");
  EXPECT_EQ(result.text,
            "参数写入未在 900ms 内获得确认；不能把排队视为已生效。写入已撤回，之后不会生效。"
            "状态：视觉命令未在期限内确认，不会自动重放");
  EXPECT_TRUE(context.link.queue.commands.empty());
}

}  // namespace
