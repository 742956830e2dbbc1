// The simulated vision application, driven in-process with explicit ticks: the
// test plays the server through the same named objects and the bridge's own
// snapshot parser and request writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <opencv2/core.hpp>
#include <sstream>

#include "bridge/packet.h"
#include "bridge/request.h"
#include "bridge/shared_channel.h"
#include "bridge/snapshot.h"
#include "bridge/vision_link.h"
#include "platform/platform.h"
#include "sim/control.h"
#include "sim/conveyor_part.h"
#include "sim/frames.h"
#include "sim/options.h"
#include "sim/request_reader.h"
#include "sim/scene.h"
#include "sim/simulator.h"
#include "sim/snapshot_writer.h"
#include "sim/utf8.h"
#include "support/fake_clock.h"
#include "support/packets.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;
using bridge::CommandAction;

// Writes content to a file in the temp directory and returns its path; the caller removes it. The
// name holds the current tick and the given name, so two calls with one name in the same tick
// share a path. The table test below reuses a name and therefore removes each file before the next
// case.
fs::path writeTempFile(const std::string& name, const std::string& content) {
  const fs::path path = fs::temp_directory_path() /
                        ("lumetra-sim-test-" + std::to_string(platform::systemTick()) + "-" + name);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a test loads it. Binary mode keeps line ends as given.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// ---- Scenes ----

void expectSameScene(const sim::Scene& a, const sim::Scene& b) {
  EXPECT_EQ(a.project, b.project);
  // The sizes are asserted before the loop because it indexes both vectors by the length of a. A
  // failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(a.flows.size(), b.flows.size());
  for (size_t i = 0; i < a.flows.size(); ++i) {
    SCOPED_TRACE("flow " + std::to_string(i));
    const sim::SceneFlow& x = a.flows[i];
    const sim::SceneFlow& y = b.flows[i];
    EXPECT_EQ(x.flow, y.flow);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.enabled, y.enabled);
    EXPECT_EQ(x.running, y.running);
    EXPECT_EQ(x.width, y.width);
    EXPECT_EQ(x.height, y.height);
    EXPECT_EQ(x.picture, y.picture);
    EXPECT_EQ(x.code, y.code);
    // The same guard one level down: without it a shorter operator list in y would be indexed past
    // its end.
    ASSERT_EQ(x.operators.size(), y.operators.size());
    for (size_t j = 0; j < x.operators.size(); ++j) {
      EXPECT_EQ(x.operators[j].node, y.operators[j].node);
      EXPECT_EQ(x.operators[j].name, y.operators[j].name);
      EXPECT_EQ(x.operators[j].width, y.operators[j].width);
      EXPECT_EQ(x.operators[j].height, y.operators[j].height);
      EXPECT_EQ(x.operators[j].picture, y.operators[j].picture);
    }
  }
  ASSERT_EQ(a.values.size(), b.values.size());
  for (size_t i = 0; i < a.values.size(); ++i) {
    SCOPED_TRACE("value " + a.values[i].key);
    const sim::SceneValue& x = a.values[i];
    const sim::SceneValue& y = b.values[i];
    EXPECT_EQ(x.key, y.key);
    EXPECT_EQ(x.label, y.label);
    EXPECT_EQ(x.flow, y.flow);
    EXPECT_EQ(x.value_kind, y.value_kind);
    EXPECT_EQ(x.value, y.value);
    EXPECT_EQ(x.step, y.step);
    EXPECT_EQ(x.writable, y.writable);
    EXPECT_EQ(x.valid, y.valid);
    EXPECT_EQ(x.measure, y.measure);
    EXPECT_EQ(x.text, y.text);
  }
  EXPECT_EQ(a.noise, b.noise);
}

// The demo scene exists twice, in code and as a JSON file. This test ties them together, so a
// change to one must be made in the other as well.
TEST(SimScene, DemoFileHoldsTheBuiltInDemo) {
  const sim::Scene demo = sim::demoScene();
  EXPECT_EQ(sim::checkScene(demo), "");
  EXPECT_EQ(demo.project, "Demo");
  ASSERT_EQ(demo.flows.size(), 2u);

  // Two parent_path() calls lead from the tests directory to the source root. The path comes from
  // __FILE__, so the test needs the source tree in place when it runs.
  const fs::path file = fs::path(__FILE__).parent_path().parent_path() / "sim/scenes/demo.json";
  sim::Scene loaded;
  std::string problem;
  ASSERT_TRUE(sim::loadSceneFile(file, &loaded, &problem)) << problem;
  expectSameScene(loaded, demo);
}

// Loads a scene that leaves out most optional keys and checks what the loader fills in. Sizes fall
// back in two stages: an operator takes its flow's size, and a flow without one takes 320 x 240.
TEST(SimScene, FileDefaultsAndOperatorSizes) {
  const fs::path file = writeTempFile("valid.json", R"({
    "project": "线体 A",
    "flows": [
      { "flow": 4, "name": "F4", "width": 64, "height": 48,
        "operators": [ { "node": 2, "name": "相机" }, { "node": 5, "width": 8, "height": 6 } ] },
      { "flow": 9, "enabled": false }
    ],
    "values": [
      { "key": "gain", "value": 2.5, "writable": true, "flow": 4, "step": -0.5 },
      { "key": "note", "label": "备注", "kind": "json", "text": "{\"n\":{cycle}}", "valid": false }
    ]
  })");
  sim::Scene scene;
  std::string problem;
  ASSERT_TRUE(sim::loadSceneFile(file, &scene, &problem)) << problem;
  fs::remove(file);

  EXPECT_EQ(scene.project, "线体 A");
  ASSERT_EQ(scene.flows.size(), 2u);
  const sim::SceneFlow& f4 = scene.flows[0];
  EXPECT_TRUE(f4.enabled);
  EXPECT_FALSE(f4.running);
  ASSERT_EQ(f4.operators.size(), 2u);
  EXPECT_EQ(f4.operators[0].width, 64);  // an operator takes its flow's size
  EXPECT_EQ(f4.operators[0].height, 48);
  EXPECT_EQ(f4.operators[1].width, 8);
  EXPECT_EQ(f4.operators[1].name, "");
  EXPECT_FALSE(scene.flows[1].enabled);
  // Flow 9 gives neither width nor height, so both come from the defaults.
  EXPECT_EQ(scene.flows[1].width, 320);
  EXPECT_EQ(scene.flows[1].height, 240);

  ASSERT_EQ(scene.values.size(), 2u);
  // "gain" names no kind, and a value without one is a number.
  EXPECT_EQ(scene.values[0].value_kind, bridge::kNumberValue);
  EXPECT_TRUE(scene.values[0].writable);
  EXPECT_TRUE(scene.values[0].valid);
  EXPECT_EQ(scene.values[0].step, -0.5);
  EXPECT_EQ(scene.values[1].value_kind, bridge::kJsonValue);
  // Loading keeps the {cycle} placeholder as it stands. It is replaced when a snapshot is
  // published, so the loaded text must not be expanded here.
  EXPECT_EQ(scene.values[1].text, "{\"n\":{cycle}}");
  EXPECT_FALSE(scene.values[1].valid);
}

TEST(SimScene, InvalidFilesAreRefusedWithAReason) {
  // The longest 64-bit cycle count, 18446744073709551615, has 20 digits, so the expanded text is
  // 4080 + 20 = 4100 bytes. The loader has to judge the text by that longest form, not by its
  // length in the file.
  const std::string long_text(4080, 'x');  // with "{cycle}" 4087 bytes; 4100 once expanded
  struct Case {
    const char* name;
    std::string content;
    const char* reason;  // a part of the message
  } cases[] = {
      {"empty", "  \n", "is empty"},
      {"not JSON", "{\"project\": \"x\",\n \"flows\": [ 1E5 ]\n}", "is not valid JSON: line 2"},
      {"top level array", "[1, 2]", "is not valid JSON"},
      {"misspelt key", R"({"values": [{"key": "k", "writeable": true}]})",
       "values[0]: unknown key \"writeable\""},
      {"flow as text", R"({"flows": [{"flow": "1"}]})", "flows[0]: \"flow\" must be an integer"},
      {"flow missing", R"({"flows": [{"name": "x"}]})", "flows[0]: \"flow\" is missing"},
      {"flow 0", R"({"flows": [{"flow": 0}]})", "flows[0]: \"flow\" must be 1 or more"},
      {"flow twice", R"({"flows": [{"flow": 2}, {"flow": 2}]})", "flows[1]: flow 2 appears twice"},
      {"node twice", R"({"flows": [{"flow": 1, "operators": [{"node": 3}, {"node": 3}]}]})",
       "flows[0].operators[1]: node 3 appears twice"},
      {"node 0", R"({"flows": [{"flow": 1, "operators": [{"node": 0}]}]})",
       "\"node\" must be 1 or more"},
      {"frame too wide", R"({"flows": [{"flow": 1, "width": 2049}]})",
       "width and height must be 1 to 2048"},
      {"running but disabled", R"({"flows": [{"flow": 1, "enabled": false, "running": true}]})",
       "a disabled flow cannot be running"},
      {"operators not an array", R"({"flows": [{"flow": 1, "operators": {"node": 1}}]})",
       "\"operators\" must be an array"},
      {"empty key", R"({"values": [{"key": ""}]})", "\"key\" must not be empty"},
      {"key twice", R"({"values": [{"key": "a"}, {"key": "a"}]})", "key \"a\" appears twice"},
      {"unknown kind", R"({"values": [{"key": "a", "kind": "bool"}]})", "\"kind\" must be"},
      {"writable text", R"({"values": [{"key": "a", "kind": "text", "writable": true}]})",
       "only a number can be writable"},
      {"value of a missing flow", R"({"values": [{"key": "a", "flow": 3}]})",
       "\"flow\" 3 is not a flow of the scene"},
      {"number as text", R"({"values": [{"key": "a", "value": "12"}]})",
       "\"value\" must be a number"},
      {"text too long once expanded",
       "{\"values\": [{\"key\": \"a\", \"kind\": \"text\", \"text\": \"" + long_text +
           "{cycle}\"}]}",
       "once {cycle} expands"},
      {"control character", "{\"project\": \"a\\bb\"}", "holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = writeTempFile("invalid.json", c.content);
    // The scene starts out filled so that a failed load which had already written to its output
    // would show as a changed project name.
    sim::Scene scene = sim::demoScene();
    std::string problem;
    EXPECT_FALSE(sim::loadSceneFile(file, &scene, &problem));
    // A substring is enough here: a message may put the path of the entry in front of the reason
    // or add details after it.
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_EQ(scene.project, "Demo");  // untouched
    fs::remove(file);
  }

  sim::Scene scene;
  std::string problem;
  EXPECT_FALSE(sim::loadSceneFile("/nonexistent/scene.json", &scene, &problem));
  EXPECT_EQ(problem, "cannot be read");
  // A directory exists but cannot be loaded as a scene, and it gets its own message, distinct from
  // the one for a missing file.
  EXPECT_FALSE(sim::loadSceneFile(fs::temp_directory_path(), &scene, &problem));
  EXPECT_EQ(problem, "is a directory");
}

TEST(SimScene, SceneTooLargeForOneDirectoryIsRefused) {
  EXPECT_EQ(sim::sceneSizeProblem(sim::demoScene(), true), "");
  sim::Scene large;
  // Each key has 106 fixed characters plus one to five digits. Over 20000 values that makes
  // 2208890 bytes of keys alone, already beyond the limit of 2097152, so the outcome does not hang
  // on how the other fields are written.
  for (int i = 0; i < 20000; ++i) {
    sim::SceneValue value;
    value.key = "value." + std::to_string(i) + std::string(100, 'k');
    large.values.push_back(value);
  }
  // checkScene judges the content entry by entry and accepts this scene; the total size is a
  // separate question for sceneSizeProblem. Code that takes in a scene needs both answers.
  EXPECT_EQ(sim::checkScene(large), "");
  EXPECT_NE(sim::sceneSizeProblem(large, false).find("more than 2097152"), std::string::npos);
}

// ---- Writing ----

TEST(SimSnapshotWriter, NumbersReadBackExactlyThroughOpenCV) {
  // The cases sit on both sides of the 32-bit limits: 2147483647 and -2147483648 are still written
  // as integers, while 2147483648 gets ".0" so that OpenCV parses it as a real number.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {128, "128"},
      {-0.25, "-0.25"},
      {1250.75, "1250.75"},
      {2147483647, "2147483647"},
      {-2147483648.0, "-2147483648"},
      // OpenCV reads an integer literal as a 32-bit int, so these need a point.
      {2147483648.0, "2147483648.0"},
      {-3e9, "-3000000000.0"},
      {1e20, "1e+20"},
      {1.5e-7, "1.5e-07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sim::jsonNumber(c.value), c.text);
    // With the MEMORY flag the first argument is the JSON text itself, not a file name.
    cv::FileStorage reader("{\"v\":" + sim::jsonNumber(c.value) + "}\n",
                           cv::FileStorage::READ | cv::FileStorage::MEMORY);
    // Compared without a tolerance: the text must carry enough digits to give back the very same
    // double, as "0.1" does for 0.1.
    EXPECT_EQ(static_cast<double>(reader["v"]), c.value);
  }
  EXPECT_EQ(sim::jsonNumber(std::numeric_limits<double>::infinity()), "0");
}

TEST(SimSnapshotWriter, EscapesNonAsciiAsUtf16Units) {
  // The input of the last case is split into two literals because a hex escape takes every hex
  // digit that follows. Written as one, "\xFFb" would be a single escape and not the byte FF
  // followed by the letter b.
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii and escapes kept", "a\\\"b\\n", "a\\\"b\\n"},
      {"two-byte", "\xC3\xA9", "\\u00E9"},
      {"chinese", "流程", "\\u6D41\\u7A0B"},
      {"above U+FFFF", "\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},
      {"invalid byte",
       "a\xFF"
       "b",
       "a\\uFFFDb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The character above U+FFFF becomes a surrogate pair. F0 9F 98 80 is U+1F600; less 0x10000
    // that leaves 0xF600, whose upper ten bits give D800 + 3D = D83D and whose lower ten give DC00
    // + 200 = DE00.
    EXPECT_EQ(sim::escapeNonAscii(c.in), c.out);
  }
}

TEST(SimSnapshotWriter, OversizedPacketsAreRefused) {
  // One byte more than the limit, so the test also fails if the bound is moved up by one.
  EXPECT_THROW(sim::framePacket(std::string(bridge::kMaxDirectorySize + 1, ' '), {}),
               std::runtime_error);
  bridge::PreviewFrame wrong;
  wrong.width = wrong.height = 2;
  wrong.pixels.resize(15);
  // The pixel count must match width x height x 4 exactly. A reader finds the payload by these
  // sizes, so a frame that is one byte short has to be refused before it is sent.
  EXPECT_THROW(sim::framePacket("{}", {wrong}), std::runtime_error);
  const std::vector<uint8_t> packet = sim::framePacket("{}", {});
  // With no frames the packet is the four-byte length followed by the directory text and nothing
  // else.
  EXPECT_EQ(packet, (std::vector<uint8_t>{2, 0, 0, 0, '{', '}'}));
}

// ---- Frames ----

TEST(SimFrames, TopLeftPixelFollowsTheCycle) {
  // The first byte is cycle * 8 cut to eight bits: 1 gives 8, 16 gives 128, and 33 gives 264 - 256
  // = 8 again. The corner therefore repeats after 32 cycles, but two cycles in a row always
  // differ, which the frame test further down relies on.
  for (uint64_t cycle : {0u, 1u, 16u, 33u}) {
    SCOPED_TRACE(cycle);
    const std::vector<uint8_t> pixels = sim::renderFrame(2, 1, 32, 24, cycle);
    ASSERT_EQ(pixels.size(), 32u * 24 * 4);
    EXPECT_EQ(pixels[0], static_cast<uint8_t>(cycle * 8));
    // The fourth byte of a pixel stays at 255 whatever the cycle.
    EXPECT_EQ(pixels[3], 255);
  }
  EXPECT_EQ(sim::renderFrame(1, 0, 1, 1, 5).size(), 4u);
  // A size outside 1 to 2048 yields an empty picture rather than an exception, so callers have to
  // check for it.
  EXPECT_TRUE(sim::renderFrame(1, 0, 0, 10, 5).empty());
  EXPECT_TRUE(sim::renderFrame(1, 0, 2049, 10, 5).empty());
}

// ---- The simulator against the bridge ----

class SimulatorTest : public ::testing::Test {
 protected:
  // Both sides derive the names of the shared objects from this path, so the simulator and the
  // test channels must be given the same one. A directory of its own keeps one test's objects
  // apart from another's.
  fs::path directory = test_support::uniqueVisionDirectory();
  // Declared before the simulator, which keeps a pointer to it: members are destroyed in reverse
  // order, so the stream outlives its user.
  std::ostringstream diagnostics;
  sim::Simulator simulator;
  bridge::SharedChannel snapshots;
  bridge::SharedChannel requests;
  // The number of the last snapshot packet read. readPacket compares against it and updates it,
  // which is how a test can tell "nothing new was published" from "a packet is there".
  uint64_t seen_sequence = 0;
  // The tick in milliseconds, moved by hand. It starts high enough for tests to subtract an age
  // from it without going below zero.
  uint64_t now = 5000000;
  uint64_t session = 42;

  void SetUp() override {
    simulator.options.vision_directory = directory;
    simulator.scene = sim::demoScene();
    // A fixed epoch lets expectations and handwritten requests name it; command() copies it into
    // the commands it builds.
    simulator.epoch = 7;
    simulator.diagnostics = &diagnostics;
    std::string error;
    ASSERT_TRUE(sim::openChannels(&simulator, &error)) << error;
    const std::string tag = bridge::directoryTag(directory);
    // The test opens the same two named channels from the other side: it reads where the simulator
    // writes snapshots and writes where the simulator reads requests.
    snapshots = bridge::openVisionChannel(bridge::VisionObject::snapshot_channel, tag);
    requests = bridge::openVisionChannel(bridge::VisionObject::request_channel, tag);
    // Joining the two error texts checks both channels at once, since the result is empty only if
    // both are.
    ASSERT_EQ(snapshots.error + requests.error, "");
  }
  void TearDown() override { test_support::removeVisionObjects(directory); }

  // Builds a command that is fresh and belongs to the current epoch, so it passes both checks
  // unless a test alters it afterwards. Epoch and tick are taken at the time of the call; a
  // command built before a switch keeps the old epoch.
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

  // Puts one request into the channel under the current session and tick. Nothing happens to it
  // until the simulator takes its next step. An empty command list is still a request: it carries
  // the session and replaces the wanted views.
  void request(const std::vector<bridge::PendingCommand>& commands,
               const std::vector<bridge::ViewRequest>& views = {}) {
    ASSERT_TRUE(requests.writePacket(bridge::buildRequest(session, now, views, commands)));
  }

  // Runs one step at `now` and returns the snapshot it published.
  bridge::Snapshot step() {
    // EXPECT is used here and not ASSERT because this function returns a value, and a failed
    // ASSERT needs a void function. Tests that expect no packet, or one that cannot be parsed,
    // have to call simulator.step() directly.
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
    // All matches are collected so that a doubled reply is noticed as well as a missing one. With
    // no match the failure is recorded and an empty reply returned, which keeps the caller from
    // reading outside the vector.
    std::vector<bridge::CommandReply> found;
    for (const bridge::CommandReply& reply : snapshot.replies) {
      if (reply.id == id) found.push_back(reply);
    }
    EXPECT_EQ(found.size(), 1u) << "replies to " << id;
    return found.empty() ? bridge::CommandReply{} : found[0];
  }

  // Returns the first value with this key. A missing key marks the test as failed and gives a
  // default value, so the comparison that follows still runs.
  static bridge::LiveValue valueOf(const bridge::Snapshot& snapshot, const std::string& key) {
    for (const bridge::LiveValue& value : snapshot.values) {
      if (value.key == key) return value;
    }
    ADD_FAILURE() << "no value " << key;
    return {};
  }
};

TEST_F(SimulatorTest, PublishesTheSceneAsTheBridgeReadsIt) {
  // The first step after the start has no request to read, so session, frames and replies must be
  // empty while the scene itself is already complete.
  bridge::Snapshot snapshot = step();
  EXPECT_EQ(snapshot.epoch, 7u);
  EXPECT_EQ(snapshot.stamp, now);
  EXPECT_EQ(snapshot.client_session, 0u);  // no request read yet
  EXPECT_EQ(snapshot.project, "Demo");

  // The expected order is part of the check: each flow comes first as node 0, then its operators
  // in scene order.
  struct Source {
    int32_t flow, node;
    const char* name;
  } sources[] = {{1, 0, "定位检测"}, {1, 1, "相机取像"},     {1, 2, "Blob 分析"},
                 {1, 3, "结果输出"}, {2, 0, "Barcode 读码"}, {2, 1, "Camera 2"},
                 {2, 2, "读码器"}};
  // Asserted first because the loop indexes the expected table by the size of the published list.
  ASSERT_EQ(snapshot.sources.size(), std::size(sources));
  for (size_t i = 0; i < snapshot.sources.size(); ++i) {
    EXPECT_EQ(snapshot.sources[i].flow, sources[i].flow);
    EXPECT_EQ(snapshot.sources[i].node, sources[i].node);
    EXPECT_EQ(snapshot.sources[i].name, sources[i].name);
  }

  // Flow 1 runs from the start and completed its first cycle; flow 2 is stopped.
  // The blob area is measured on the part of the cycle, in the 320 x 240 blob picture.
  const double area_1 = static_cast<double>(sim::measureBlobs(320, 240, 1).total_area);
  // The rows of kind 0 carry a number, those of kind 1 a text and those of kind 2 a JSON text; for
  // the last two the number stays 0. The texts show {cycle} already expanded, as in "OK #1" for
  // the running flow and "LM-0" for the stopped one.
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
  // Each step gives a running flow one cycle, so count, area and text all move from 1 to 2
  // together. The area is computed again for cycle 2, so it must come from the picture that
  // belongs to that cycle.
  snapshot = step();
  EXPECT_EQ(snapshot.stamp, now);
  EXPECT_EQ(valueOf(snapshot, "flow1.cycles").value, 2);
  EXPECT_EQ(valueOf(snapshot, "flow1.area").value,
            static_cast<double>(sim::measureBlobs(320, 240, 2).total_area));
  EXPECT_EQ(valueOf(snapshot, "flow1.result").text, "OK #2");
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 0);
}

TEST_F(SimulatorTest, EchoesTheSessionOfTheLastRequest) {
  request({});
  // The request is read before the snapshot is built, so the new session is echoed by the very
  // step that picks it up.
  EXPECT_EQ(step().client_session, 42u);
  session = 43;
  request({});
  EXPECT_EQ(step().client_session, 43u);
  // Nothing new in the region: the last session stays.
  EXPECT_EQ(step().client_session, 43u);
}

TEST_F(SimulatorTest, FramesForTheRequestedViews) {
  // Of the five views two lead to frames. Flow 9 is not in the scene, flow 1 has no node 5, and
  // the last entry repeats the first. Views are matched by flow and node alone: the empty name and
  // the name "again" make no difference.
  request({}, {{1, 1, "相机取像"}, {2, 0, ""}, {9, 9, "unknown"}, {1, 5, ""}, {1, 1, "again"}});
  bridge::Snapshot first = step();
  ASSERT_EQ(first.frames.size(), 2u);
  EXPECT_EQ(first.frames[0].flow, 1);
  EXPECT_EQ(first.frames[0].node, 1);
  // The operator has a picture size of its own, 640 x 480, while node 0 of flow 2 below uses the
  // flow's 320 x 240.
  EXPECT_EQ(first.frames[0].width, 640);
  EXPECT_EQ(first.frames[0].height, 480);
  EXPECT_EQ(first.frames[0].cycle, 1u);
  EXPECT_EQ(first.frames[1].flow, 2);
  EXPECT_EQ(first.frames[1].node, 0);
  EXPECT_EQ(first.frames[1].width, 320);
  EXPECT_EQ(first.frames[1].height, 240);
  EXPECT_EQ(first.frames[1].cycle, 0u);

  // The views stay wanted until the next request; the running flow's image moves,
  // the stopped flow's image does not.
  now += 100;
  bridge::Snapshot second = step();
  ASSERT_EQ(second.frames.size(), 2u);
  EXPECT_EQ(second.frames[0].cycle, 2u);
  // Comparing the top left pixel is enough: its first byte is cycle * 8, so it goes from 8 in
  // cycle 1 to 16 in cycle 2.
  EXPECT_NE(
      std::vector<uint8_t>(first.frames[0].pixels.begin(), first.frames[0].pixels.begin() + 4),
      std::vector<uint8_t>(second.frames[0].pixels.begin(), second.frames[0].pixels.begin() + 4));
  EXPECT_EQ(first.frames[1].pixels, second.frames[1].pixels);

  // A request replaces the whole list of wanted views, so an empty list ends the frames. Sending
  // no request at all would leave them running.
  request({}, {});
  EXPECT_TRUE(step().frames.empty());
}

TEST_F(SimulatorTest, LargeFramesStopAtWhatOnePacketHolds) {
  sim::SceneFlow big;
  big.flow = 3;
  // 2048 is the largest size allowed, and 2048 * 2048 * 4 comes to 16777216 bytes. The operator on
  // the next line has the same size, so this flow offers two such frames.
  big.width = big.height = 2048;
  big.operators = {sim::SceneOperator{1, "", 2048, 2048}};
  simulator.scene.flows.push_back(big);
  // Two 16 MiB frames do not fit one packet; the second is left out, not the rest.
  request({}, {{3, 0, ""}, {3, 1, ""}, {1, 2, ""}});
  const bridge::Snapshot snapshot = step();
  ASSERT_EQ(snapshot.frames.size(), 2u);
  EXPECT_EQ(snapshot.frames[0].flow, 3);
  EXPECT_EQ(snapshot.frames[0].pixels.size(), 2048u * 2048 * 4);
  // The small view requested last still gets its frame: one that does not fit is skipped, and the
  // search goes on with the next view.
  EXPECT_EQ(snapshot.frames[1].flow, 1);
  EXPECT_EQ(snapshot.frames[1].node, 2);
}

TEST_F(SimulatorTest, ActsOnEachCommandIdOnce) {
  // Flow 2 is stopped, so its counter moves only through this command and shows exactly how often
  // the command was carried out.
  const bridge::PendingCommand run = command(1, CommandAction::run_once, 2);
  request({run});
  bridge::Snapshot snapshot = step();
  EXPECT_TRUE(replyTo(snapshot, 1).accepted);
  EXPECT_EQ(replyTo(snapshot, 1).message, "已执行单次运行");
  // Reply and effect arrive in the same snapshot, because commands are carried out before the
  // values are published.
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 1);
  EXPECT_EQ(valueOf(snapshot, "flow2.code").text, "LM-1");

  // The server repeats a command until it sees the reply; the reply is repeated,
  // the action is not.
  now += 100;
  // The repeated command keeps its first creation tick and is now 100 ms old, still fresh. It is
  // the known id, not its age, that keeps it from running a second time.
  request({run});
  snapshot = step();
  EXPECT_TRUE(replyTo(snapshot, 1).accepted);
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 1);
}

TEST_F(SimulatorTest, OnlyFreshCommandsAreActedOn) {
  struct Case {
    const char* name;
    int64_t age_ms;  // negative: created after the step's tick
    bool acted;
  } cases[] = {{"just created", 0, true},
               {"999 ms old", 999, true},
               {"1000 ms old", 1000, false},
               {"in the future", -1, false}};
  uint64_t id = 10;
  // A command is acted on at an age of 0 to 999 ms. Outside that range it is dropped without any
  // reply, unlike a refused command, which gets one with a reason.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case takes a new id; a reused one would be held back as already handled and the age
    // would never be tested.
    bridge::PendingCommand run = command(++id, CommandAction::run_once, 2);
    // The sum is done with signed numbers so that an age of -1 gives now + 1, a tick in the
    // future.
    run.created = static_cast<uint64_t>(static_cast<int64_t>(now) - c.age_ms);
    request({run});
    const bridge::Snapshot snapshot = step();
    bool replied = false;
    // Replies from earlier cases are still in the snapshot, so the loop looks for this id and does
    // not go by the number of replies.
    for (const bridge::CommandReply& reply : snapshot.replies) replied = replied || reply.id == id;
    EXPECT_EQ(replied, c.acted);
    now += 10;
  }
}

TEST_F(SimulatorTest, RefusesWithAReason) {
  // The bridge's writer cannot carry an infinity; a hand-written request can.
  const std::string infinite_value =
      "{\"protocol\":1,\"kind\":\"request\",\"session\":\"42\",\"stamp\":\"1\",\"views\":[],"
      "\"commands\":[{\"id\":\"6\",\"epoch\":\"7\",\"created\":\"" +
      std::to_string(now) +
      "\",\"action\":3,\"flow\":0,\"key\":\"threshold\",\"value\":1e999,\"text\":\"\"}]}";
  bridge::PendingCommand other_epoch = command(7, CommandAction::run_once, 1);
  other_epoch.epoch = 6;
  bridge::PendingCommand unknown_action = command(8, CommandAction::run_once, 1);
  unknown_action.action = static_cast<CommandAction>(7);
  // All packets are built before the loop with the same tick. The loop adds 10 ms per case, so the
  // last command is 70 ms old when it is read, well within the 1000 ms limit.
  auto packet = [&](const bridge::PendingCommand& c) {
    return bridge::buildRequest(session, now, {}, {c});
  };

  // Two cases mark limits that are easy to miss. Flow 0 means all flows for start and stop, but a
  // single run refuses it as an unknown flow. Keys are case-sensitive, so "Threshold" does not
  // find "threshold".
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
    // Checked after every case: a refusal must leave the parameter and the run counter as they
    // were.
    EXPECT_EQ(valueOf(snapshot, "threshold").value, 128);
    EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 0);
    now += 10;
  }
  // A refused command is answered through its reply and is not a malformed request, so nothing
  // goes to the diagnostics, not even for the infinity.
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(SimulatorTest, AcceptedWriteChangesTheLiveValue) {
  // The fraction in 130.5 shows that the value is stored as given and not rounded.
  request({command(1, CommandAction::write_parameter, 0, "threshold", 130.5)});
  bridge::Snapshot snapshot = step();
  EXPECT_TRUE(replyTo(snapshot, 1).accepted);
  EXPECT_EQ(replyTo(snapshot, 1).message, "参数已写入：threshold");
  EXPECT_EQ(valueOf(snapshot, "threshold").value, 130.5);
  now += 100;
  // No new request is sent before this step: the write changed the scene itself, so later
  // snapshots keep showing it.
  EXPECT_EQ(valueOf(step(), "threshold").value, 130.5);
}

TEST_F(SimulatorTest, StartAndStopEveryEnabledFlowWithFlowZero) {
  // A third flow that is disabled, to show that commands for flow 0 pass it over without failing.
  simulator.scene.flows.push_back(sim::SceneFlow{});
  simulator.scene.flows.back().flow = 3;
  simulator.scene.flows.back().enabled = false;

  request({command(1, CommandAction::start, 0)});
  bridge::Snapshot snapshot = step();
  EXPECT_EQ(replyTo(snapshot, 1).message, "已启动全部已启用流程");
  // The start takes effect before the flows advance, so flow 2 completes its first cycle in the
  // same step.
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
  // Flow 1 ran once, in the first step. The stop was also handled before the flows advanced, so
  // the step that read it added no cycle and the count is still 1 two steps later.
  EXPECT_EQ(valueOf(snapshot, "flow1.cycles").value, 1);
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 1);

  // A single flow, and a disabled one.
  request({command(3, CommandAction::start, 2), command(4, CommandAction::start, 3)});
  snapshot = step();
  EXPECT_EQ(replyTo(snapshot, 3).message, "已启动连续运行");
  EXPECT_FALSE(replyTo(snapshot, 4).accepted);
  EXPECT_EQ(replyTo(snapshot, 4).message, "流程未启用：3");
}

TEST_F(SimulatorTest, RejectAndIgnoreModes) {
  // In reject mode the server gets an answer but nothing is carried out; in ignore mode it gets no
  // answer either. The mode is set by a control line before the step that reads the command.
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
  EXPECT_EQ(snapshot.replies.size(), 1u);  // only the old refusal
  sim::handleControlLine(simulator, "accept");
  // Id 2 was noted as handled while commands were ignored, so sending it again has no effect. Only
  // id 3 runs, which takes the counter to 1, and the two replies are those to ids 1 and 3.
  request({command(2, CommandAction::run_once, 2), command(3, CommandAction::run_once, 2)});
  snapshot = step();
  EXPECT_EQ(snapshot.replies.size(), 2u);
  EXPECT_TRUE(replyTo(snapshot, 3).accepted);
  EXPECT_EQ(valueOf(snapshot, "flow2.reads").value, 1);
}

TEST_F(SimulatorTest, SwitchOpensANewEpoch) {
  // Built before the switch and so stamped with epoch 7. The switch raises the epoch to 8, and the
  // command is refused although it is fresh.
  const bridge::PendingCommand old_epoch = command(1, CommandAction::run_once, 2);
  // Blanks around the line and the carriage return are stripped, while the blank inside the
  // project name stays.
  EXPECT_EQ(sim::handleControlLine(simulator, "  switch 新工程 B \r").problem, "");
  request({old_epoch});
  bridge::Snapshot snapshot = step();
  EXPECT_EQ(snapshot.epoch, 8u);
  EXPECT_EQ(snapshot.project, "新工程 B");
  EXPECT_EQ(replyTo(snapshot, 1).message, "工程已切换，命令作废");

  // Without a name the project stays the same, but the epoch still rises, which is enough to make
  // commands for the old epoch void.
  sim::handleControlLine(simulator, "switch");
  snapshot = step();
  EXPECT_EQ(snapshot.epoch, 9u);
  EXPECT_EQ(snapshot.project, "新工程 B");

  // Adding one to the largest value wraps round to 0, and that is skipped in favour of 1.
  simulator.epoch = std::numeric_limits<uint64_t>::max();
  sim::handleControlLine(simulator, "switch");
  EXPECT_EQ(simulator.epoch, 1u);  // never 0
}

TEST_F(SimulatorTest, RepliesBelongToTheirSessionAndLastTwoSeconds) {
  request({command(1, CommandAction::run_once, 2)});
  EXPECT_EQ(step().replies.size(), 1u);

  // Another server process numbers its commands from 1 again: its id 1 is a new
  // command, and the old session's reply must not answer it.
  session = 43;
  now += 100;
  request({});
  // A request from another session clears the replies of the old one at once, long before their
  // two seconds are over.
  EXPECT_TRUE(step().replies.empty());
  request({command(1, CommandAction::write_parameter, 0, "exposure", 8000)});
  bridge::Snapshot snapshot = step();
  // Id 1 is carried out again, so the list of handled ids also belongs to one session.
  EXPECT_EQ(replyTo(snapshot, 1).message, "参数已写入：exposure");

  // The reply was made at the current tick. At an age of 1999 ms it is still published, and one
  // millisecond later, at 2000 ms, it is gone.
  now += 1999;
  EXPECT_EQ(step().replies.size(), 1u);
  now += 1;
  EXPECT_TRUE(step().replies.empty());
}

TEST_F(SimulatorTest, PauseCorruptAndResume) {
  // This step reads the first packet and brings seen_sequence up to date, so the failed read below
  // can only mean that nothing was published while paused.
  step();
  EXPECT_EQ(sim::handleControlLine(simulator, "pause").problem, "");
  simulator.step(now);
  std::vector<uint8_t> packet;
  EXPECT_FALSE(snapshots.readPacket(&packet, &seen_sequence));

  // A corrupt packet goes out even while paused, and stays until publishing resumes.
  sim::handleControlLine(simulator, "corrupt");
  simulator.step(now);
  // The second step is taken while still paused. It must leave the corrupt packet in the channel,
  // or the read below would not find it.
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

TEST_F(SimulatorTest, MalformedRequestsAreReportedOnce) {
  // The directory is complete except for its kind, which is that of a snapshot, so the request
  // reader has to refuse it for that alone.
  const std::vector<uint8_t> wrong_kind = test_support::framePacket(
      "{\"protocol\":1,\"kind\":\"snapshot\",\"session\":\"1\",\"stamp\":\"1\",\"views\":[],"
      "\"commands\":[]}");
  ASSERT_TRUE(requests.writePacket(wrong_kind));
  step();
  // The same bytes form a new packet, which is read again. The message is held back because it
  // equals the last one reported.
  ASSERT_TRUE(requests.writePacket(wrong_kind));
  step();
  EXPECT_EQ(diagnostics.str(), "lumetra-sim: malformed request: 视觉连接协议不兼容\n");

  // A good request in between: the same fault is reported again.
  request({});
  // A valid request also clears the remembered fault. Without that, a fault that comes back later
  // would go unnoticed.
  EXPECT_EQ(step().client_session, 42u);
  ASSERT_TRUE(requests.writePacket(wrong_kind));
  EXPECT_EQ(step().client_session, 42u);  // the bad request changed nothing
  EXPECT_EQ(diagnostics.str(),
            "lumetra-sim: malformed request: 视觉连接协议不兼容\n"
            "lumetra-sim: malformed request: 视觉连接协议不兼容\n");
}

// Feeds the reader packets with one fault each, then one request from the bridge's own writer that
// must come through whole.
TEST(SimRequestReader, ChecksWhatTheServerSends) {
  // The shared start of the directories below, which lets each case spell out only the part that
  // is wrong.
  const std::string head = "{\"protocol\":1,\"kind\":\"request\",";
  const std::string command =
      "{\"id\":\"5\",\"epoch\":\"7\",\"created\":\"9\",\"action\":1,\"flow\":0,\"key\":\"\","
      "\"value\":0,\"text\":\"\"}";
  std::string seventeen_views;
  // One view more than the 16 allowed. The comma is put before every entry but the first, so the
  // list stays valid JSON and the count is the only fault.
  for (int i = 0; i < 17; ++i) {
    seventeen_views += (i ? "," : "") + std::string("{\"flow\":1,\"node\":0,\"name\":\"\"}");
  }
  std::vector<uint8_t> with_payload = test_support::framePacket(
      head + "\"session\":\"1\",\"stamp\":\"1\",\"views\":[],\"commands\":[]}");
  // The packet is valid up to this byte. A request has no payload, so even one byte after the
  // directory makes it invalid.
  with_payload.push_back(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    const char* problem;
  } cases[] = {
      {"too short", {1, 0}, "本机数据包长度无效"},
      {"wrong protocol", test_support::framePacket("{\"protocol\":2,\"kind\":\"request\"}"),
       "视觉连接协议不兼容"},
      {"no session",
       test_support::framePacket(head + "\"stamp\":\"1\",\"views\":[],\"commands\":[]}"),
       "\"session\" is missing"},
      {"session 0",
       test_support::framePacket(head +
                                 "\"session\":\"0\",\"stamp\":\"1\",\"views\":[],\"commands\":[]}"),
       "\"session\" is 0"},
      {"session as a number",
       test_support::framePacket(head +
                                 "\"session\":12,\"stamp\":\"1\",\"views\":[],\"commands\":[]}"),
       "\"session\": 编号格式错误"},
      {"views not an array",
       test_support::framePacket(head +
                                 "\"session\":\"1\",\"stamp\":\"1\",\"views\":{},\"commands\":[]}"),
       "\"views\" is not an array"},
      {"17 views",
       test_support::framePacket(head + "\"session\":\"1\",\"stamp\":\"1\",\"views\":[" +
                                 seventeen_views + "],\"commands\":[]}"),
       "\"views\" holds more than 16 entries"},
      {"view without name",
       test_support::framePacket(
           head + "\"session\":\"1\",\"stamp\":\"1\",\"views\":[{\"flow\":1,\"node\":0}],"
                  "\"commands\":[]}"),
       "views[0]: \"name\" is missing"},
      {"id twice",
       test_support::framePacket(head +
                                 "\"session\":\"1\",\"stamp\":\"1\",\"views\":[],\"commands\":[" +
                                 command + "," + command + "]}"),
       "commands[1]: id given twice"},
      {"payload after the directory", with_payload, "payload bytes after the directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new request and problem for each case, so nothing left by an earlier one can satisfy the
    // check.
    sim::ReceivedRequest request;
    std::string problem;
    EXPECT_FALSE(sim::readRequest(c.packet, &request, &problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }

  sim::ReceivedRequest request;
  std::string problem;
  // The largest 64-bit session shows why ids travel as strings: as a JSON number read into a
  // double it would lose its last digits. The plain number 12 is refused above for the same field.
  ASSERT_TRUE(sim::readRequest(
      bridge::buildRequest(18446744073709551615ull, 3, {{1, 2, "相机"}},
                           {{5, 7, 9, CommandAction::write_parameter, 0, "k", 2.5, "t"}}),
      &request, &problem))
      << problem;
  EXPECT_EQ(request.session, 18446744073709551615ull);
  ASSERT_EQ(request.views.size(), 1u);
  EXPECT_EQ(request.views[0].name, "相机");
  ASSERT_EQ(request.commands.size(), 1u);
  EXPECT_EQ(request.commands[0].created, 9u);
  EXPECT_EQ(request.commands[0].action, CommandAction::write_parameter);
  EXPECT_EQ(request.commands[0].value, 2.5);
}

// A vision application whose writer escapes every non-ASCII character is read
// exactly as one that writes UTF-8.
TEST_F(SimulatorTest, EscapedUnicodeOutputSaysTheSame) {
  // The emoji lies above U+FFFF, so the escaped form needs a surrogate pair, which the parser must
  // join again.
  simulator.scene.project = "Demo 😀 工程";
  simulator.scene.flows[0].running = false;  // both steps publish the same state
  // A write to a read-only value adds a reply with non-ASCII text yet changes nothing in the
  // scene. The view brings in a frame, so the comparison covers the payload too.
  request({command(1, CommandAction::write_parameter, 0, "flow1.area", 1)}, {{1, 2, ""}});
  const bridge::Snapshot plain = step();

  simulator.options.escape_unicode = true;
  // No new request is sent. The reply is still within its two seconds and the view is still
  // wanted, so this step publishes the same content in escaped form. The packet is read by hand
  // because step() would hide the raw bytes.
  simulator.step(now);
  std::vector<uint8_t> packet;
  ASSERT_TRUE(snapshots.readPacket(&packet, &seen_sequence));
  // Rebuilds the directory length from its four little-endian bytes. Only the text after them is
  // checked for ASCII, since the pixel bytes behind it may hold any value.
  const uint32_t length = packet[0] | packet[1] << 8 | packet[2] << 16 | packet[3] << 24;
  const std::string directory(packet.begin() + 4, packet.begin() + 4 + length);
  for (char c : directory) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "not ASCII";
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
TEST_F(SimulatorTest, TheServersLinkGetsItsAnswers) {
  test_support::FakeClock time;
  bridge::VisionLink link(directory, time.clock());
  // Link and simulator share one thread, so the simulator can only run while the link waits. Each
  // sleep of the fake clock becomes one simulator step at the clock's tick.
  time.on_sleep = [&] { simulator.step(time.tick); };
  // One step in advance, so that the link finds a snapshot when it first looks.
  simulator.step(time.tick);
  ASSERT_TRUE(link.refresh({}, 450));
  EXPECT_EQ(link.snapshot.project, "Demo");

  ASSERT_TRUE(link.enqueueCommand(CommandAction::write_parameter, 0, "exposure", 8000, ""));
  std::vector<bridge::CommandReply> events;
  // The first poll can hand over the command, the sleep lets the simulator answer, and the second
  // poll can pick up the reply. The limit of ten rounds makes a lost reply end in a failed check
  // instead of an endless loop.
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

  ASSERT_TRUE(link.refresh({}, 450));
  EXPECT_EQ(valueOf(link.snapshot, "exposure").value, 8000);
}

// ---- Control lines and options ----

TEST(SimControl, BadLinesChangeNothing) {
  // Control lines only change the simulator's state in memory, so no channels are opened here.
  sim::Simulator simulator;
  simulator.epoch = 3;
  // The switch case with \x01 is split into two literals since the b after it would be read as
  // part of the hex escape.
  struct Case {
    const char* line;
    const char* problem;
  } cases[] = {
      {"bogus", "unknown control command \"bogus\""},
      {"pause now", "pause takes no argument"},
      {"quit 1", "quit takes no argument"},
      {"switch a\x01"
       "b",
       "switch: the project name holds a control character"},
      {"switch \xFF", "switch: the project name is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const sim::ControlResult result = sim::handleControlLine(simulator, c.line);
    EXPECT_EQ(result.action, sim::ControlAction::none);
    EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
  }
  // The faulty switch lines must not raise the epoch, or every pending command would be void
  // because of a typing error.
  EXPECT_EQ(simulator.epoch, 3u);
  EXPECT_FALSE(simulator.paused);

  EXPECT_EQ(sim::handleControlLine(simulator, "").problem, "");
  // A blank line is accepted and does nothing.
  EXPECT_EQ(sim::handleControlLine(simulator, " \t\r").problem, "");
  EXPECT_EQ(sim::handleControlLine(simulator, "quit\r").action, sim::ControlAction::quit);
  // The line handler only reports quit and die-holding-lock as an action; carrying them out is
  // left to its caller.
  EXPECT_EQ(sim::handleControlLine(simulator, "die-holding-lock").action,
            sim::ControlAction::die_holding_lock);
}

TEST(SimControl, LinesPassFromTheReaderToTheLoop) {
  sim::ControlInput input;
  // The last line has no line end and must still arrive.
  std::istringstream in("pause\nswitch X\nresume");
  sim::readControlLines(in, input);
  std::deque<std::string> lines;
  // The reader has already run to the end of the stream on this thread, so the lines are waiting
  // and a wait of zero is enough. One call takes them all, in the order they were typed.
  EXPECT_TRUE(sim::takeControlLines(input, std::chrono::milliseconds(0), &lines));
  EXPECT_EQ(lines, (std::deque<std::string>{"pause", "switch X", "resume"}));
}

TEST(SimOptions, CommandLine) {
  const fs::path cwd = fs::current_path();
  // The interval must be a whole number from 1 to 1999: 0 and 2000 are refused here and 1999 is
  // accepted below, while "5x" fails for the characters after the number. In the last case --help
  // ends the parsing, so the unknown option after it is not reported.
  struct Case {
    std::vector<std::string> arguments;
    sim::OptionsOutcome outcome;
  } cases[] = {
      {{"--interval", "0"}, sim::OptionsOutcome::error},
      {{"--interval", "2000"}, sim::OptionsOutcome::error},
      {{"--interval", "5x"}, sim::OptionsOutcome::error},
      {{"--interval"}, sim::OptionsOutcome::error},
      {{"--vision-dir"}, sim::OptionsOutcome::error},
      {{"--bogus"}, sim::OptionsOutcome::error},
      {{"--scene", ""}, sim::OptionsOutcome::error},
      {{"--quit-on-eof", "--help", "--bogus"}, sim::OptionsOutcome::help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    sim::SimOptions options;
    std::string problem;
    EXPECT_EQ(sim::parseOptions(c.arguments, &options, &problem), c.outcome);
    // The problem text is filled in exactly when the outcome is an error.
    EXPECT_EQ(problem.empty(), c.outcome != sim::OptionsOutcome::error);
  }

  sim::SimOptions options;
  std::string problem;
  ASSERT_EQ(sim::parseOptions({"--interval", "1999", "--vision-dir", "a/../b", "--scene", "s.json",
                               "--escape-unicode", "--quit-on-eof"},
                              &options, &problem),
            sim::OptionsOutcome::run);
  EXPECT_EQ(options.interval_ms, 1999u);
  // The directory is made absolute and its ".." resolved, so "a/../b" equals "b" under the current
  // directory. The object names are derived from this path, so two spellings of one directory have
  // to end up the same. The scene file keeps its spelling.
  EXPECT_EQ(options.vision_directory, fs::weakly_canonical(cwd / "b"));
  EXPECT_EQ(options.scene_file, "s.json");
  EXPECT_TRUE(options.escape_unicode);
  EXPECT_TRUE(options.quit_on_eof);

  // By default the objects are named after the directory of the executable.
  sim::SimOptions defaults;
  ASSERT_EQ(sim::parseOptions({}, &defaults, &problem), sim::OptionsOutcome::run);
  fs::path expected;
  // The expected path goes through the same normalising function, because the executable's
  // directory may be reported in another spelling.
  ASSERT_TRUE(platform::normalisePath(platform::executableDirectory(), &expected));
  EXPECT_EQ(defaults.vision_directory, expected);
  EXPECT_EQ(defaults.interval_ms, 100u);
  EXPECT_FALSE(defaults.escape_unicode);
}

}  // namespace
