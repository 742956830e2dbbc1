// The simulated vision application, driven in-process with explicit ticks: the
// test plays the server through the same named objects and the bridge's own
// snapshot parser and request writer.
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>

#include "bridge/request.h"
#include "bridge/shared_channel.h"
#include "bridge/snapshot.h"
#include "bridge/vision_link.h"
#include "sim/control.h"
#include "sim/conveyor_part.h"
#include "sim/scene.h"
#include "support/fake_clock.h"
#include "support/packets.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;
using bridge::CommandAction;

// Every test gets its own directory, and so its own set of named objects. Data goes round in one
// direction: `request` writes a packet, `step` makes the simulator take it and publish, then reads
// and parses the result. Nothing runs in the background, so a request has no effect until the next
// step.
class Simulator : public ::testing::Test {
 protected:
  // The stream is declared before the simulator that borrows a pointer to it, so it is also
  // destroyed after it.
  fs::path directory = test_support::uniqueVisionDirectory();
  std::ostringstream diagnostics;
  sim::Simulator simulator;
  bridge::SharedChannel snapshots;
  bridge::SharedChannel requests;
  // The read position in the snapshot channel. Tests that read packets directly must pass this
  // same member, or they would see a packet that `step` has already consumed as new.
  uint64_t seen_sequence = 0;
  // The tick in milliseconds. It moves only when a test adds to it, and it starts high enough for
  // a test to subtract a command's age without wrapping below zero.
  uint64_t now = 5000000;
  uint64_t session = 42;

  // The directory has to be set before the channels are opened. The test side then derives the tag
  // from the same directory, which is how both ends meet at the same objects.
  void SetUp() override {
    simulator.options.vision_directory = directory;
    simulator.scene = sim::demoScene();
    simulator.epoch = 7;
    simulator.diagnostics = &diagnostics;
    std::string error;
    ASSERT_TRUE(sim::openChannels(&simulator, &error)) << error;
    const std::string tag = bridge::directoryTag(directory);
    snapshots = bridge::openVisionChannel(bridge::VisionObject::snapshot_channel, tag);
    requests = bridge::openVisionChannel(bridge::VisionObject::request_channel, tag);
    // Joining the two error texts lets one assertion cover both channels and print whichever
    // failed.
    ASSERT_EQ(snapshots.error + requests.error, "");
  }
  void TearDown() override { test_support::removeVisionObjects(directory); }

  // Epoch and creation tick are taken when this is called, not when the command is sent. A command
  // built before a project switch or a clock change therefore keeps the old values, which several
  // tests rely on.
  bridge::PendingCommand command(uint64_t id, CommandAction action, int32_t flow,
                                 std::string key = "", double value = 0) {
    bridge::PendingCommand c;
    c.id = id;
    c.epoch = simulator.epoch;
    c.created = now;
    c.action = action;
    c.flow = flow;
    c.key = std::move(key);
    c.value = value;
    return c;
  }

  // Takes commands first and views second, the reverse of `buildRequest`. A request with neither
  // still carries the session, and its empty view list replaces the earlier one.
  void request(const std::vector<bridge::PendingCommand>& commands,
               const std::vector<bridge::ViewRequest>& views = {}) {
    ASSERT_TRUE(requests.writePacket(bridge::buildRequest(session, now, views, commands)));
  }

  // Runs one step at `now` and returns the snapshot it published.
  bridge::Snapshot step() {
    // The checks below are EXPECT because ASSERT cannot be used in a function that returns a
    // value. After a failure the caller gets an empty or partly filled snapshot, so tests that
    // index into it assert the sizes first.
    simulator.step(now);
    std::vector<uint8_t> packet;
    bridge::Snapshot snapshot;
    std::string reason;
    EXPECT_TRUE(snapshots.readPacket(&packet, &seen_sequence)) << "nothing published";
    EXPECT_TRUE(bridge::parseSnapshot(packet, &snapshot, &reason)) << reason;
    return snapshot;
  }

  // The one reply to `id` in the snapshot; fails when there is none or several.
  static bridge::CommandReply replyTo(const bridge::Snapshot& snapshot, uint64_t id) {
    std::vector<bridge::CommandReply> found;
    for (const bridge::CommandReply& reply : snapshot.replies) {
      if (reply.id == id) found.push_back(reply);
    }
    EXPECT_EQ(found.size(), 1u) << "replies to " << id;
    // The empty reply only avoids indexing an empty vector; the test has already been marked as
    // failed.
    return found.empty() ? bridge::CommandReply{} : found[0];
  }

  // Matches the key exactly. For a missing key the returned default may happen to equal an
  // expected 0, so the recorded failure is what makes the test fail.
  static bridge::LiveValue valueOf(const bridge::Snapshot& snapshot, const std::string& key) {
    for (const bridge::LiveValue& value : snapshot.values) {
      if (value.key == key) return value;
    }
    ADD_FAILURE() << "no value " << key;
    return {};
  }
};

TEST_F(Simulator, PublishesTheSceneAsTheBridgeReadsIt) {
  bridge::Snapshot snapshot = step();
  EXPECT_EQ(snapshot.epoch, 7u);
  EXPECT_EQ(snapshot.stamp, now);
  EXPECT_EQ(snapshot.client_session, 0u);  // no request read yet
  EXPECT_EQ(snapshot.project, "Demo");

  // Expected order: flow by flow, with the entry for node 0 ahead of the flow's numbered nodes.
  struct Source {
    int32_t flow, node;
    const char* name;
  } sources[] = {{1, 0, "定位检测"}, {1, 1, "相机取像"},     {1, 2, "Blob 分析"},
                 {1, 3, "结果输出"}, {2, 0, "Barcode 读码"}, {2, 1, "Camera 2"},
                 {2, 2, "读码器"}};
  // Fatal on purpose: the loop indexes the expected table by the snapshot's size and would run
  // past its end if the snapshot had more entries.
  ASSERT_EQ(snapshot.sources.size(), std::size(sources));
  for (size_t i = 0; i < snapshot.sources.size(); ++i) {
    EXPECT_EQ(snapshot.sources[i].flow, sources[i].flow);
    EXPECT_EQ(snapshot.sources[i].node, sources[i].node);
    EXPECT_EQ(snapshot.sources[i].name, sources[i].name);
  }

  // Flow 1 runs from the start and completed its first cycle; flow 2 is stopped.
  // The blob area is measured on the part of the cycle, in the 320 x 240 blob picture.
  const double area_1 = static_cast<double>(sim::measureBlobs(320, 240, 1).total_area);
  // Rows of kind 0 carry their content in the number and leave the text empty; kinds 1 and 2 carry
  // it in the text and leave the number 0. Both fields are compared, so a value that leaks into
  // the wrong one is caught.
  struct Value {
    const char* key;
    int32_t kind;
    double value;
    const char* text;
    bool writable;
  } values[] = {
      {"flow1.cycles", 0, 1, "", false},
      {"flow1.area", 0, area_1, "", false},
      {"flow1.result", 1, 0, "OK #1", false},
      {"flow1.blobs", 2, 0, "{\"count\":3,\"cycle\":1}", false},
      {"flow2.reads", 0, 0, "", false},
      {"flow2.code", 1, 0, "LM-0", false},
      {"threshold", 0, 128, "", true},
      {"exposure", 0, 5000, "", true},
      {"camera.temperature", 0, 36.5, "", false},
      {"状态", 1, 0, "正常", false},
  };
  ASSERT_EQ(snapshot.values.size(), std::size(values));
  for (size_t i = 0; i < snapshot.values.size(); ++i) {
    SCOPED_TRACE(values[i].key);
    const bridge::LiveValue& live = snapshot.values[i];
    EXPECT_EQ(live.key, values[i].key);
    EXPECT_EQ(live.value_kind, values[i].kind);
    // Exact comparison works here: the areas are converted from whole numbers, and 36.5 has an
    // exact binary form.
    EXPECT_EQ(live.value, values[i].value);
    EXPECT_EQ(live.text, values[i].text);
    EXPECT_EQ(live.writable, values[i].writable);
    EXPECT_TRUE(live.valid);
  }
  EXPECT_EQ(valueOf(snapshot, "threshold").label, "阈值");
  EXPECT_TRUE(snapshot.frames.empty());
  EXPECT_TRUE(snapshot.replies.empty());

  // The next cycle moves the running flow only.
  now += 100;
  snapshot = step();
  EXPECT_EQ(snapshot.stamp, now);
  EXPECT_EQ(valueOf(snapshot, "flow1.cycles").value, 2);
  EXPECT_EQ(valueOf(snapshot, "flow1.area").value,
            static_cast<double>(sim::measureBlobs(320, 240, 2).total_area));
  EXPECT_EQ(valueOf(snapshot, "flow1.result").text, "OK #2");
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 0);
}

TEST_F(Simulator, EchoesTheSessionOfTheLastRequest) {
  request({});
  EXPECT_EQ(step().client_session, 42u);
  // The helper reads this member when it builds the packet, so the next request comes from a
  // different session.
  session = 43;
  request({});
  EXPECT_EQ(step().client_session, 43u);
  // Nothing new in the region: the last session stays.
  EXPECT_EQ(step().client_session, 43u);
}

TEST_F(Simulator, FramesForTheRequestedViews) {
  // Five views are asked for and two frames come back, in request order. Flow 9 and node 5 of flow
  // 1 do not exist, and the last entry repeats flow 1, node 1 under another name. The view with an
  // empty name is served, so flow and node alone select the source.
  request({}, {{1, 1, "相机取像"}, {2, 0, ""}, {9, 9, "unknown"}, {1, 5, ""}, {1, 1, "again"}});
  bridge::Snapshot first = step();
  ASSERT_EQ(first.frames.size(), 2u);
  EXPECT_EQ(first.frames[0].flow, 1);
  EXPECT_EQ(first.frames[0].node, 1);
  EXPECT_EQ(first.frames[0].width, 640);
  EXPECT_EQ(first.frames[0].height, 480);
  EXPECT_EQ(first.frames[0].cycle, 1u);
  EXPECT_EQ(first.frames[1].flow, 2);
  EXPECT_EQ(first.frames[1].node, 0);
  EXPECT_EQ(first.frames[1].width, 320);
  EXPECT_EQ(first.frames[1].height, 240);
  // Cycle 0: a flow that has never run still has a picture to show.
  EXPECT_EQ(first.frames[1].cycle, 0u);

  // The views stay wanted until the next request; the running flow's image moves,
  // the stopped flow's image does not.
  now += 100;
  bridge::Snapshot second = step();
  ASSERT_EQ(second.frames.size(), 2u);
  EXPECT_EQ(second.frames[0].cycle, 2u);
  // Four bytes are one pixel, so this requires the very first pixel to change between cycles, not
  // just some part of the image.
  EXPECT_NE(
      std::vector<uint8_t>(first.frames[0].pixels.begin(), first.frames[0].pixels.begin() + 4),
      std::vector<uint8_t>(second.frames[0].pixels.begin(), second.frames[0].pixels.begin() + 4));
  EXPECT_EQ(first.frames[1].pixels, second.frames[1].pixels);

  // A request replaces the list of wanted views rather than adding to it, so an empty list ends
  // the frames.
  request({}, {});
  EXPECT_TRUE(step().frames.empty());
}

TEST_F(Simulator, LargeFramesStopAtWhatOnePacketHolds) {
  sim::SceneFlow big;
  big.flow = 3;
  big.width = big.height = 2048;
  // The flow's own picture and its single operator's picture are each 2048 * 2048 * 4 = 16,777,216
  // bytes. The much smaller view asked for after them must still be served, so the simulator has
  // to skip a frame that does not fit instead of stopping there.
  big.operators = {sim::SceneOperator{1, "", 2048, 2048}};
  simulator.scene.flows.push_back(big);
  // Two 16 MiB frames do not fit one packet; the second is left out, not the rest.
  request({}, {{3, 0, ""}, {3, 1, ""}, {1, 2, ""}});
  const bridge::Snapshot snapshot = step();
  ASSERT_EQ(snapshot.frames.size(), 2u);
  EXPECT_EQ(snapshot.frames[0].flow, 3);
  EXPECT_EQ(snapshot.frames[0].pixels.size(), 2048u * 2048 * 4);
  EXPECT_EQ(snapshot.frames[1].flow, 1);
  EXPECT_EQ(snapshot.frames[1].node, 2);
}

TEST_F(Simulator, ActsOnEachCommandIdOnce) {
  // Built once and sent twice, so the repeat has the same id and creation tick. At 100 ms old it
  // is still fresh, which leaves the id as the only reason not to run it again.
  const bridge::PendingCommand run = command(1, CommandAction::run_once, 2);
  request({run});
  bridge::Snapshot snapshot = step();
  EXPECT_TRUE(replyTo(snapshot, 1).accepted);
  EXPECT_EQ(replyTo(snapshot, 1).message, "已执行单次运行");
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 1);
  EXPECT_EQ(valueOf(snapshot, "flow2.code").text, "LM-1");

  // The server repeats a command until it sees the reply; the reply is repeated,
  // the action is not.
  now += 100;
  request({run});
  snapshot = step();
  EXPECT_TRUE(replyTo(snapshot, 1).accepted);
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 1);
}

// A command is acted on at an age of 0 to 999 ms. Outside that range it gets no reply at all,
// unlike a refused command, which is answered with a reason.
TEST_F(Simulator, OnlyFreshCommandsAreActedOn) {
  struct Case {
    const char* name;
    int64_t age_ms;  // negative: created after the step's tick
    bool acted;
  } cases[] = {{"just created", 0, true},
               {"999 ms old", 999, true},
               {"1000 ms old", 1000, false},
               {"in the future", -1, false}};
  // Each case takes a new id, 11 to 14; with a repeated id the simulator would treat the command
  // as already handled and the age would not be tested.
  uint64_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge::PendingCommand run = command(++id, CommandAction::run_once, 2);
    // The subtraction is signed so that a negative age gives a later tick. In the last case `now`
    // is 5000030 and the age -1, so the command is created at 5000031.
    run.created = static_cast<uint64_t>(static_cast<int64_t>(now) - c.age_ms);
    request({run});
    const bridge::Snapshot snapshot = step();
    bool replied = false;
    // Replies to earlier cases are still in the snapshot, so the test looks for this id rather
    // than counting.
    for (const bridge::CommandReply& reply : snapshot.replies) replied = replied || reply.id == id;
    EXPECT_EQ(replied, c.acted);
    now += 10;
  }
}

TEST_F(Simulator, RefusesWithAReason) {
  // The bridge's writer cannot carry an infinity; a hand-written request can.
  const std::string infinite_value =
      "{\"protocol\":1,\"kind\":\"request\",\"session\":\"42\",\"stamp\":\"1\",\"views\":[],"
      "\"commands\":[{\"id\":\"6\",\"epoch\":\"7\",\"created\":\"" +
      std::to_string(now) +
      "\",\"action\":3,\"flow\":0,\"key\":\"threshold\",\"value\":1e999,\"text\":\"\"}]}";
  bridge::PendingCommand other_epoch = command(7, CommandAction::run_once, 1);
  other_epoch.epoch = 6;
  bridge::PendingCommand unknown_action = command(8, CommandAction::run_once, 1);
  // The number must pass through the request writer and the simulator's reader unchanged, because
  // the refusal quotes it.
  unknown_action.action = static_cast<CommandAction>(7);
  auto packet = [&](const bridge::PendingCommand& c) {
    return bridge::buildRequest(session, now, {}, {c});
  };

  // All packets are built before the loop, at one tick, and the loop adds 10 ms per case. The
  // eighth command is thus 70 ms old when it is read; a table long enough to reach 1000 ms would
  // see its last commands dropped as stale instead of refused.
  struct Case {
    const char* name;
    uint64_t id;
    std::vector<uint8_t> packet;
    const char* message;
  } cases[] = {
      {"run an unknown flow", 1, packet(command(1, CommandAction::run_once, 3)), "流程不存在：3"},
      {"run flow 0", 2, packet(command(2, CommandAction::run_once, 0)), "流程不存在：0"},
      {"start an unknown flow", 3, packet(command(3, CommandAction::start, 9)), "流程不存在：9"},
      {"write a read-only value", 4,
       packet(command(4, CommandAction::write_parameter, 0, "flow1.area", 1)),
       "参数不可写：flow1.area"},
      {"write an unknown key", 5,
       packet(command(5, CommandAction::write_parameter, 0, "Threshold", 1)),
       "参数不存在：Threshold"},
      {"write an infinity", 6, test_support::framePacket(infinite_value), "参数值无效"},
      {"another epoch", 7, packet(other_epoch), "工程已切换，命令作废"},
      {"unknown action", 8, packet(unknown_action), "未知命令类型：7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(requests.writePacket(c.packet));
    const bridge::Snapshot snapshot = step();
    const bridge::CommandReply reply = replyTo(snapshot, c.id);
    EXPECT_FALSE(reply.accepted);
    EXPECT_EQ(reply.message, c.message);
    EXPECT_EQ(valueOf(snapshot, "threshold").value, 128);
    EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 0);
    now += 10;
  }
  // A refusal is an answer to the sender, not a malformed request, so nothing is written to the
  // diagnostics, even for the infinity and the unknown action.
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(Simulator, AcceptedWriteChangesTheLiveValue) {
  // The value is applied before the same step publishes, so reply and new value arrive in one
  // snapshot. The later step, without a new request, shows that the value persists.
  request({command(1, CommandAction::write_parameter, 0, "threshold", 130.5)});
  bridge::Snapshot snapshot = step();
  EXPECT_TRUE(replyTo(snapshot, 1).accepted);
  EXPECT_EQ(replyTo(snapshot, 1).message, "参数已写入：threshold");
  EXPECT_EQ(valueOf(snapshot, "threshold").value, 130.5);
  now += 100;
  EXPECT_EQ(valueOf(step(), "threshold").value, 130.5);
}

TEST_F(Simulator, StartAndStopEveryEnabledFlowWithFlowZero) {
  // A third flow that is disabled. Starting all flows must pass over it and still succeed, while
  // starting it by number is refused.
  simulator.scene.flows.push_back(sim::SceneFlow{});
  simulator.scene.flows.back().flow = 3;
  simulator.scene.flows.back().enabled = false;

  request({command(1, CommandAction::start, 0)});
  bridge::Snapshot snapshot = step();
  EXPECT_EQ(replyTo(snapshot, 1).message, "已启动全部已启用流程");
  // Commands are handled before the flows run their cycle, so a flow started in this step already
  // completes one read in it.
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 1);
  EXPECT_TRUE(simulator.scene.flows[0].running);
  EXPECT_TRUE(simulator.scene.flows[1].running);
  EXPECT_FALSE(simulator.scene.flows[2].running);

  now += 100;
  request({command(2, CommandAction::stop, 0)});
  snapshot = step();
  EXPECT_EQ(replyTo(snapshot, 2).message, "已停止全部已启用流程");
  now += 100;
  snapshot = step();
  // Flow 1 ran only in the first step. The stop took effect before the second step's cycle, so the
  // count stays at 1 in that step and in this one.
  EXPECT_EQ(valueOf(snapshot, "flow1.cycles").value, 1);
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 1);

  // A single flow, and a disabled one.
  request({command(3, CommandAction::start, 2), command(4, CommandAction::start, 3)});
  snapshot = step();
  EXPECT_EQ(replyTo(snapshot, 3).message, "已启动连续运行");
  EXPECT_FALSE(replyTo(snapshot, 4).accepted);
  EXPECT_EQ(replyTo(snapshot, 4).message, "流程未启用：3");
}

TEST_F(Simulator, RejectAndIgnoreModes) {
  // An empty `problem` means the control line was understood.
  EXPECT_EQ(sim::handleControlLine(simulator, "reject").problem, "");
  request({command(1, CommandAction::run_once, 2)});
  bridge::Snapshot snapshot = step();
  EXPECT_FALSE(replyTo(snapshot, 1).accepted);
  EXPECT_EQ(replyTo(snapshot, 1).message, "视觉程序拒绝执行命令");
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 0);

  // An ignored command is taken but never answered, not even after "accept".
  sim::handleControlLine(simulator, "ignore");
  request({command(2, CommandAction::run_once, 2)});
  snapshot = step();
  // The clock stands still in this test, so the refusal of command 1 stays within its reply time
  // and appears in each later snapshot.
  EXPECT_EQ(snapshot.replies.size(), 1u);  // only the old refusal
  sim::handleControlLine(simulator, "accept");
  // Command 2 is sent again next to a new one. Its id was used up while commands were ignored, so
  // only command 3 runs: two replies, the old refusal and the answer to 3, and one read.
  request({command(2, CommandAction::run_once, 2), command(3, CommandAction::run_once, 2)});
  snapshot = step();
  EXPECT_EQ(snapshot.replies.size(), 2u);
  EXPECT_TRUE(replyTo(snapshot, 3).accepted);
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 1);
}

TEST_F(Simulator, SwitchOpensANewEpoch) {
  // Built before the switch, so it carries epoch 7 while the simulator is at 8 by the time it
  // reads it.
  const bridge::PendingCommand old_epoch = command(1, CommandAction::run_once, 2);
  // Blanks around the line and the carriage return are dropped, but the space inside the project
  // name is kept.
  EXPECT_EQ(sim::handleControlLine(simulator, "  switch 新工程 B \r").problem, "");
  request({old_epoch});
  bridge::Snapshot snapshot = step();
  EXPECT_EQ(snapshot.epoch, 8u);
  EXPECT_EQ(snapshot.project, "新工程 B");
  EXPECT_EQ(replyTo(snapshot, 1).message, "工程已切换，命令作废");

  // Without a name the project keeps its old one, yet the epoch still advances, so commands from
  // before become void.
  sim::handleControlLine(simulator, "switch");
  snapshot = step();
  EXPECT_EQ(snapshot.epoch, 9u);
  EXPECT_EQ(snapshot.project, "新工程 B");

  // Adding 1 to the largest 64-bit value wraps to 0, which has to be skipped.
  simulator.epoch = std::numeric_limits<uint64_t>::max();
  sim::handleControlLine(simulator, "switch");
  EXPECT_EQ(simulator.epoch, 1u);  // never 0
}

TEST_F(Simulator, RepliesBelongToTheirSessionAndLastTwoSeconds) {
  request({command(1, CommandAction::run_once, 2)});
  EXPECT_EQ(step().replies.size(), 1u);

  // Another server process numbers its commands from 1 again: its id 1 is a new
  // command, and the old session's reply must not answer it.
  session = 43;
  now += 100;
  // Only 100 ms have passed, so the old reply disappears because of the session change and not
  // because of its age.
  request({});
  EXPECT_TRUE(step().replies.empty());
  request({command(1, CommandAction::write_parameter, 0, "exposure", 8000)});
  bridge::Snapshot snapshot = step();
  EXPECT_EQ(replyTo(snapshot, 1).message, "参数已写入：exposure");

  // The reply was made at tick 5000100. It is still published at 5002099 and gone at 5002100,
  // exactly 2000 ms later.
  now += 1999;
  EXPECT_EQ(step().replies.size(), 1u);
  now += 1;
  EXPECT_TRUE(step().replies.empty());
}

TEST_F(Simulator, PauseCorruptAndResume) {
  // Publishes and consumes a good packet first, so that the failed read below means that nothing
  // newer came out.
  step();
  EXPECT_EQ(sim::handleControlLine(simulator, "pause").problem, "");
  // Calls the simulator directly, because the `step` helper treats a missing snapshot as a
  // failure.
  simulator.step(now);
  std::vector<uint8_t> packet;
  EXPECT_FALSE(snapshots.readPacket(&packet, &seen_sequence));

  // A corrupt packet goes out even while paused, and stays until publishing resumes.
  sim::handleControlLine(simulator, "corrupt");
  simulator.step(now);
  // The second step shows that a paused simulator does not replace the corrupt packet with a good
  // one before it is read.
  simulator.step(now);
  ASSERT_TRUE(snapshots.readPacket(&packet, &seen_sequence));
  bridge::Snapshot snapshot;
  std::string reason;
  EXPECT_FALSE(bridge::parseSnapshot(packet, &snapshot, &reason));
  EXPECT_EQ(reason, "本机数据包目录无效");
  EXPECT_FALSE(snapshots.readPacket(&packet, &seen_sequence));

  sim::handleControlLine(simulator, "resume");
  EXPECT_EQ(step().project, "Demo");
}

TEST_F(Simulator, MalformedRequestsAreReportedOnce) {
  // Valid JSON in a valid packet; only the kind is wrong for this channel. The request is
  // therefore rejected for its content, not for its framing.
  const std::vector<uint8_t> wrong_kind = test_support::framePacket(
      "{\"protocol\":1,\"kind\":\"snapshot\",\"session\":\"1\",\"stamp\":\"1\",\"views\":[],"
      "\"commands\":[]}");
  ASSERT_TRUE(requests.writePacket(wrong_kind));
  // The helper also checks that a readable snapshot is still published after a bad request.
  step();
  ASSERT_TRUE(requests.writePacket(wrong_kind));
  step();
  EXPECT_EQ(diagnostics.str(), "lumetra-sim: malformed request: 视觉连接协议不兼容\n");

  // A good request in between: the same fault is reported again.
  request({});
  EXPECT_EQ(step().client_session, 42u);
  ASSERT_TRUE(requests.writePacket(wrong_kind));
  EXPECT_EQ(step().client_session, 42u);  // the bad request changed nothing
  EXPECT_EQ(diagnostics.str(),
            "lumetra-sim: malformed request: 视觉连接协议不兼容\n"
            "lumetra-sim: malformed request: 视觉连接协议不兼容\n");
}

TEST_F(Simulator, EscapedUnicodeOutputSaysTheSame) {
  simulator.scene.project = "Demo 😀 工程";
  simulator.scene.flows[0].running = false;  // both steps publish the same state
  // This write is refused on purpose: it puts a non-ASCII message into the replies. With the clock
  // unchanged, the reply is still there in the second snapshot, and the view adds a frame to
  // compare.
  request({command(1, CommandAction::write_parameter, 0, "flow1.area", 1)}, {{1, 2, ""}});
  const bridge::Snapshot plain = step();

  simulator.options.escape_unicode = true;
  simulator.step(now);
  std::vector<uint8_t> packet;
  ASSERT_TRUE(snapshots.readPacket(&packet, &seen_sequence));
  // The packet starts with the length of its JSON directory in four bytes, lowest byte first; the
  // text follows at offset 4.
  const uint32_t length = packet[0] | packet[1] << 8 | packet[2] << 16 | packet[3] << 24;
  const std::string directory(packet.begin() + 4, packet.begin() + 4 + length);
  // Where `char` is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  for (char c : directory) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "not ASCII";
  // The emoji U+1F600 lies above U+FFFF, so JSON needs a surrogate pair: 0x1F600 - 0x10000 =
  // 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00. The two
  // Chinese characters take one escape each.
  EXPECT_NE(directory.find("\"Demo \\uD83D\\uDE00 \\u5DE5\\u7A0B\""), std::string::npos);

  bridge::Snapshot escaped;
  std::string reason;
  ASSERT_TRUE(bridge::parseSnapshot(packet, &escaped, &reason)) << reason;
  EXPECT_EQ(escaped.project, plain.project);
  ASSERT_EQ(escaped.sources.size(), plain.sources.size());
  for (size_t i = 0; i < plain.sources.size(); ++i) {
    EXPECT_EQ(escaped.sources[i].name, plain.sources[i].name);
  }
  ASSERT_EQ(escaped.values.size(), plain.values.size());
  for (size_t i = 0; i < plain.values.size(); ++i) {
    EXPECT_EQ(escaped.values[i].key, plain.values[i].key);
    EXPECT_EQ(escaped.values[i].label, plain.values[i].label);
    EXPECT_EQ(escaped.values[i].text, plain.values[i].text);
  }
  ASSERT_EQ(escaped.replies.size(), 1u);
  EXPECT_EQ(escaped.replies[0].message, "参数不可写：flow1.area");
  ASSERT_EQ(escaped.frames.size(), 1u);
  EXPECT_EQ(escaped.frames[0].pixels, plain.frames[0].pixels);
}

// The server's own link against the simulator, on one driven clock: the simulator
// takes its turn whenever the link sleeps.
TEST_F(Simulator, TheServersLinkGetsItsAnswers) {
  // This test runs on the fake clock's tick instead of the fixture's `now`; link and simulator
  // must share one time base, or command ages would be meaningless.
  test_support::FakeClock time;
  bridge::VisionLink link(directory, time.clock());
  // Everything runs on one thread, so this hook is the simulator's only chance to answer while the
  // link is waiting.
  time.on_sleep = [&] { simulator.step(time.tick); };
  simulator.step(time.tick);
  ASSERT_TRUE(link.refresh({}, 450));
  EXPECT_EQ(link.snapshot.project, "Demo");

  ASSERT_TRUE(link.enqueueCommand(CommandAction::write_parameter, 0, "exposure", 8000, ""));
  std::vector<bridge::CommandReply> events;
  // The first poll lets the link do its part, the sleep gives the simulator a step, and the second
  // poll collects what it published. The limit of ten rounds turns a lost answer into a failed
  // assertion instead of an endless loop.
  for (int cycle = 0; cycle < 10 && events.empty(); ++cycle) {
    link.poll({});
    time.clock().sleep_milliseconds(25);
    link.poll({});
    events = link.takeEvents();
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].accepted);
  EXPECT_EQ(events[0].message, "参数已写入：exposure");
  EXPECT_EQ(link.status_text, "参数已写入：exposure");

  // The event only reports that the write was accepted; a fresh snapshot confirms that the link
  // also sees the new value.
  ASSERT_TRUE(link.refresh({}, 450));
  EXPECT_EQ(valueOf(link.snapshot, "exposure").value, 8000);
}

}  // namespace
