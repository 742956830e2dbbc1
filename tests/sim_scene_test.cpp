// Scenes: the built-in demo, scene files and their limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "sim/scene.h"
#include "sim/simulator.h"

namespace {

namespace fs = std::filesystem;

// The clock tick in the name keeps files of different runs apart. The caller removes the file.
fs::path writeTempFile(const std::string& name, const std::string& content) {
  const fs::path path = fs::temp_directory_path() /
                        ("lumetra-sim-test-" + std::to_string(platform::systemTick()) + "-" + name);
  // Binary mode writes line ends as they stand on each platform. The unnamed stream closes with
  // the statement, so the returned path names a finished file.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Compares field by field, so that a failure names the field and, through the traces, the flow or
// value it belongs to. A new field of the scene types needs its own line here to be compared.
void expectSameScene(const sim::Scene& a, const sim::Scene& b) {
  EXPECT_EQ(a.project, b.project);
  // Fatal, because the loop below indexes b with the positions of a and would run past its end if
  // b were shorter.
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
    ASSERT_EQ(x.operators.size(), y.operators.size());
    for (size_t j = 0; j < x.operators.size(); ++j) {
      EXPECT_EQ(x.operators[j].node, y.operators[j].node);
      EXPECT_EQ(x.operators[j].name, y.operators[j].name);
      EXPECT_EQ(x.operators[j].width, y.operators[j].width);
      EXPECT_EQ(x.operators[j].height, y.operators[j].height);
      EXPECT_EQ(x.operators[j].picture, y.operators[j].picture);
    }
  }
  // A failed size check leaves the function here, so the values are compared only when both lists
  // are equally long.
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

TEST(SimScene, DemoFileHoldsTheBuiltInDemo) {
  const sim::Scene demo = sim::demoScene();
  // checkScene answers with the problem it found, so an empty text means the scene is valid.
  EXPECT_EQ(sim::checkScene(demo), "");
  EXPECT_EQ(demo.project, "Demo");
  ASSERT_EQ(demo.flows.size(), 2u);

  // From this source file, two steps up lead out of tests to the directory that holds sim. The
  // test therefore needs the source tree in place when it runs.
  const fs::path file = fs::path(__FILE__).parent_path().parent_path() / "sim/scenes/demo.json";
  sim::Scene loaded;
  std::string problem;
  ASSERT_TRUE(sim::loadSceneFile(file, &loaded, &problem)) << problem;
  // Ties the built-in scene and its file together: a change to one has to be made in the other as
  // well.
  expectSameScene(loaded, demo);
}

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
  // The file says neither enabled nor running for this flow: a flow is enabled unless told
  // otherwise, but does not run by itself.
  EXPECT_TRUE(f4.enabled);
  EXPECT_FALSE(f4.running);
  ASSERT_EQ(f4.operators.size(), 2u);
  EXPECT_EQ(f4.operators[0].width, 64);  // an operator takes its flow's size
  EXPECT_EQ(f4.operators[0].height, 48);
  EXPECT_EQ(f4.operators[1].width, 8);
  EXPECT_EQ(f4.operators[1].name, "");
  EXPECT_FALSE(scene.flows[1].enabled);
  // With no size in the file, a flow falls back to 320 by 240.
  EXPECT_EQ(scene.flows[1].width, 320);
  EXPECT_EQ(scene.flows[1].height, 240);

  ASSERT_EQ(scene.values.size(), 2u);
  // "gain" gives no kind, so this checks that a value is a number by default.
  EXPECT_EQ(scene.values[0].value_kind, bridge::kNumberValue);
  EXPECT_TRUE(scene.values[0].writable);
  EXPECT_TRUE(scene.values[0].valid);
  EXPECT_EQ(scene.values[0].step, -0.5);
  EXPECT_EQ(scene.values[1].value_kind, bridge::kJsonValue);
  // Loading keeps the placeholder as written; it is not expanded at this point.
  EXPECT_EQ(scene.values[1].text, "{\"n\":{cycle}}");
  EXPECT_FALSE(scene.values[1].valid);
}

TEST(SimScene, InvalidFilesAreRefusedWithAReason) {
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
    // Starting from the demo, not from an empty scene, makes it visible if a failed load has
    // written anything into the output.
    sim::Scene scene = sim::demoScene();
    std::string problem;
    EXPECT_FALSE(sim::loadSceneFile(file, &scene, &problem));
    // The full text is printed on a mismatch, since find only tells that the expected part is
    // absent.
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_EQ(scene.project, "Demo");  // untouched
    fs::remove(file);
  }

  sim::Scene scene;
  std::string problem;
  EXPECT_FALSE(sim::loadSceneFile("/nonexistent/scene.json", &scene, &problem));
  EXPECT_EQ(problem, "cannot be read");
  // A directory exists but is no scene file, so it gets its own message instead of "cannot be
  // read".
  EXPECT_FALSE(sim::loadSceneFile(fs::temp_directory_path(), &scene, &problem));
  EXPECT_EQ(problem, "is a directory");
}

TEST(SimScene, SceneTooLargeForOneDirectoryIsRefused) {
  EXPECT_EQ(sim::sceneSizeProblem(sim::demoScene(), true), "");
  sim::Scene large;
  for (int i = 0; i < 20000; ++i) {
    sim::SceneValue value;
    // Each key has at least 6 + 1 + 100 = 107 characters. The 20000 keys alone thus exceed 2140000
    // bytes, above the limit of 2097152, whatever the other fields add.
    value.key = "value." + std::to_string(i) + std::string(100, 'k');
    large.values.push_back(value);
  }
  // Each value is valid by itself and the keys are unique, so checkScene finds nothing. Only the
  // separate size check below can refuse this scene.
  EXPECT_EQ(sim::checkScene(large), "");
  EXPECT_NE(sim::sceneSizeProblem(large, false).find("more than 2097152"), std::string::npos);
}

}  // namespace
