#include <gtest/gtest.h>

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

const char* const kFlowTools[] = {"vision_run_once", "vision_start", "vision_stop"};

class ControlDisabled : public test_support::ToolTest {};

TEST_F(ControlDisabled, EveryControlToolRefusesWithoutTouchingTheLink) {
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

class ControlTools : public test_support::ToolTest {
 protected:
  ControlTools() { context.options.control_enabled = true; }

  // While a tool waits, the peer answers each command it reads with `answer`
  // (nothing: no reply) and publishes `scene` fresh at every turn.
  std::function<std::optional<CommandReply>(const PendingCommand&)> answer;
  Snapshot scene = demoSnapshot(0, 0);
  std::vector<PendingCommand> received;

  void peerAnswers() {
    time.on_sleep = [this] {
      Snapshot next = scene;
      ReceivedRequest request;
      if (peer.readRequest(&request)) {
        for (const PendingCommand& command : request.commands) {
          received.push_back(command);
          if (answer) {
            if (auto reply = answer(command)) next.replies.push_back(*reply);
          }
        }
      }
      publish(next);
    };
  }

  void SetUp() override {
    publish(scene);
    context.link.poll({});
    peerAnswers();
  }

  // A fresh snapshot that any poll cycle would take in.
  uint64_t sequenceBeforeCall() {
    time.advance(1);
    publish(scene);
    return context.link.seen_sequence;
  }
};

TEST_F(ControlTools, ConfirmMustBeTrue) {
  const uint64_t sequence = sequenceBeforeCall();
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
  struct Case {
    const char* arguments;
    int32_t flow;
  } cases[] = {
      {"{\"flow\":2.9}", 2},        {"{\"flow\":-3}", 0},
      {"{\"flow\":0.5}", 0},        {"{}", 0},
      {"{\"flow\":2147483648}", 0}, {"{\"flow\":2147483647}", 2147483647},
      {"{\"flow\":\"2\"}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const server::ParsedRequest request = server::parseRequestLine(c.arguments);
    EXPECT_EQ(tools::readFlow(request.root()), c.flow);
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
  EXPECT_TRUE(context.link.commands.empty());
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
  answer = [](const PendingCommand& c) { return CommandReply{c.id, false, "流程未使能"}; };
  const tools::ToolResult result = call("vision_stop", "{\"confirm\":true,\"flow\":3}");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text, "停止命令被 Lumetra 拒绝：流程未使能");
}

TEST_F(ControlTools, ProjectSwitchDuringTheWaitCancels) {
  time.on_sleep = [this] {
    Snapshot switched = scene;
    switched.epoch = 8;
    publish(switched);
  };
  const tools::ToolResult result = call("vision_run_once", "{\"confirm\":true,\"flow\":1}");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text, "单次运行命令被 Lumetra 拒绝：视觉工程已切换，旧命令已取消");
}

TEST_F(ControlTools, UnansweredCommandIsNotReportedAsDone) {
  const int64_t started = time.monotonic_microseconds;
  const tools::ToolResult result = call("vision_start", "{\"confirm\":true,\"flow\":1}");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(
      result.text,
      "视觉命令未在 900ms 内获得确认；不能把排队视为已执行。状态：命令已排队，等待视觉程序确认");
  const int64_t waited_ms = (time.monotonic_microseconds - started) / 1000;
  EXPECT_GE(waited_ms, 900);
  EXPECT_LT(waited_ms, 900 + 25 + 1);
  // Still queued, still carried by later requests, until settled or timed out.
  ASSERT_EQ(context.link.commands.size(), 1u);
  EXPECT_FALSE(received.empty());
}

TEST_F(ControlTools, DisconnectedApplicationGetsTheNotConnectedResult) {
  time.on_sleep = nullptr;
  time.advance(2000);
  const tools::ToolResult result = call("vision_start", "{\"confirm\":true}");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text.rfind("Lumetra 未连接。", 0), 0u);
  EXPECT_TRUE(context.link.commands.empty());
}

TEST_F(ControlTools, FullQueueRefusesAtAdmission) {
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
  const int sleeps_before = time.sleeps;
  const auto reply = tools::submitCommand(context.link, bridge::CommandAction::start, 1, "", 0);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->accepted);
  EXPECT_EQ(time.sleeps, sleeps_before);
}

TEST_F(ControlTools, OtherCommandsEventsAreDiscardedDuringTheWait) {
  context.link.events.push_back(CommandReply{77, true, "old"});
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  ASSERT_TRUE(tools::submitCommand(context.link, bridge::CommandAction::start, 1, "", 0));
  EXPECT_TRUE(context.link.takeEvents().empty());
}

// ---- vision_write_parameter ----

TEST_F(ControlTools, ParameterKeyAndValueMustBeUsable) {
  const uint64_t sequence = sequenceBeforeCall();
  for (const char* arguments :
       {"{\"confirm\":true,\"value\":1}", "{\"confirm\":true,\"key\":\"\",\"value\":1}",
        "{\"confirm\":true,\"key\":\"threshold\"}",
        "{\"confirm\":true,\"key\":\"threshold\",\"value\":\"1.5\"}",
        "{\"confirm\":true,\"key\":\"threshold\",\"value\":1e400}"}) {
    SCOPED_TRACE(arguments);
    const tools::ToolResult result = call("vision_write_parameter", arguments);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text, "参数 key 或 value 无效。");
  }
  EXPECT_EQ(context.link.seen_sequence, sequence);
}

TEST_F(ControlTools, OnlyAWritableFirstEntryMayBeWritten) {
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

TEST_F(ControlTools, UnansweredWriteWarnsThatItMayStillTakeEffect) {
  const tools::ToolResult result =
      call("vision_write_parameter", "{\"confirm\":true,\"key\":\"threshold\",\"value\":2}");
  EXPECT_EQ(
      result.text,
      "参数写入未在 900ms 内获得确认；不能把排队视为已生效。状态：命令已排队，等待视觉程序确认");
}

}  // namespace
