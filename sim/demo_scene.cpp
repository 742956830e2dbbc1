// The built-in demo scene. sim/scenes/demo.json holds the same scene as a file.
#include "sim/scene.h"

namespace sim {
namespace {

// Sets the fields that differ between the demo's operators; the others keep the defaults of
// SceneOperator.
SceneOperator makeOperator(int32_t node, const char* name, int32_t width, int32_t height,
                           Picture picture) {
  SceneOperator op;
  op.picture = picture;
  op.node = node;
  op.name = name;
  op.width = width;
  op.height = height;
  return op;
}

// Counters in this scene start at 0 with a step of 1, while fixed numbers pass a step of 0.
SceneValue makeNumber(const char* key, const char* label, int32_t flow, double value, double step,
                      bool writable) {
  SceneValue number;
  number.key = key;
  number.label = label;
  number.flow = flow;
  number.value = value;
  number.step = step;
  number.writable = writable;
  return number;
}

// Starts as a number with value 0, step 0 and no write permission, so writeParameter refuses it;
// the measure is then set on top.
SceneValue makeMeasured(const char* key, const char* label, int32_t flow, Measure measure) {
  SceneValue number = makeNumber(key, label, flow, 0, 0, false);
  number.measure = measure;
  return number;
}

// `kind` says whether the text is plain or JSON. Placeholders such as {cycle} are stored here as
// they stand.
SceneValue makeText(const char* key, const char* label, int32_t flow, int32_t kind,
                    const char* text) {
  SceneValue value;
  value.key = key;
  value.label = label;
  value.flow = flow;
  value.value_kind = kind;
  value.text = text;
  return value;
}

}  // namespace

Scene demoScene() {
  Scene scene;
  scene.project = "Demo";

  SceneFlow locate;
  // Flows are numbered from 1 because a start or stop command uses 0 for all enabled flows.
  locate.flow = 1;
  locate.name = "定位检测";
  locate.running = true;
  locate.picture = Picture::blobs;
  // Node numbers begin at 1 again in each flow, so a node is identified only together with its
  // flow.
  locate.operators = {makeOperator(1, "相机取像", 640, 480, Picture::part),
                      makeOperator(2, "Blob 分析", 320, 240, Picture::blobs),
                      makeOperator(3, "结果输出", 160, 120, Picture::result)};
  SceneFlow barcode;
  barcode.flow = 2;
  barcode.name = "Barcode 读码";
  barcode.picture = Picture::barcode;
  // The fixed part is printable ASCII, as code128Widths requires; a character outside that range
  // would give no symbol.
  barcode.code = "LM-{cycle}";
  barcode.operators = {makeOperator(1, "Camera 2", 320, 240, Picture::label),
                       makeOperator(2, "读码器", 320, 240, Picture::barcode)};
  // The list copies both flows, so they must be complete by now; later changes to the local
  // variables would not reach the scene.
  scene.flows = {locate, barcode};

  // Of the numbers, only threshold and exposure are writable, so these are the ones to use when
  // trying write_parameter. Keys must stay distinct, since findValue looks values up by key alone.
  // In the JSON text the placeholders stand without quotes, so that numbers put there read as JSON
  // numbers.
  scene.values = {
      makeNumber("flow1.cycles", "流程1 运行次数", 1, 0, 1, false),
      makeMeasured("flow1.area", "Blob 面积", 1, Measure::blob_area),
      makeText("flow1.result", "检测结果", 1, bridge::kTextValue, "{verdict} #{cycle}"),
      makeText("flow1.blobs", "Blob 列表", 1, bridge::kJsonValue,
               "{\"count\":{blob_count},\"cycle\":{cycle}}"),
      makeNumber("flow2.reads", "读码次数", 2, 0, 1, false),
      makeText("flow2.code", "条码内容", 2, bridge::kTextValue, "{code}"),
      makeNumber("threshold", "阈值", 0, 128, 0, true),
      makeNumber("exposure", "曝光时间 (us)", 0, 5000, 0, true),
      makeNumber("camera.temperature", "相机温度", 0, 36.5, 0, false),
      makeText("状态", "设备状态", 0, bridge::kTextValue, "正常"),
  };
  return scene;
}

}  // namespace sim
