// Scene lookups, the cycle that moves a flow's values, and the checks every scene
// passes before the simulator publishes it.
#include "sim/scene.h"

#include <cmath>
#include <set>
#include <utility>

#include "bridge/packet.h"
#include "sim/readings.h"
#include "sim/utf8.h"

namespace sim {
namespace {

// Checks a scene, finds its parts and moves it by one cycle. checkScene goes through the flows and
// then the values, handing each to flowProblem or valueProblem; the helpers return the first
// problem as text, or an empty string when there is none. The lookups search the vectors from the
// front and rely on the unique flow numbers, node numbers and keys that checkScene enforces.
// runCycle advances a flow's counter and its numbers, and expandCycle writes a count into a text.
std::string sizeProblem(const char* what, int32_t width, int32_t height) {
  if (width < 1 || width > bridge::kMaxFrameSide || height < 1 || height > bridge::kMaxFrameSide) {
    return std::string(what) + ": width and height must be 1 to 2048";
  }
  return {};
}

// Puts what in front of a problem but keeps an empty result empty, because callers read that as
// success.
std::string namedTextProblem(const std::string& what, const std::string& text) {
  std::string problem = textProblem(text, kMaxSimText);
  return problem.empty() ? problem : what + " " + problem;
}

// A barcode carries printable ASCII only, and must fit its picture at any cycle.
std::string codeProblem(const SceneFlow& flow, const std::string& where) {
  for (char c : flow.code) {
    // Refuses UTF-8 bytes above 127 either way: they are negative where char is signed and fail
    // the first test, and fail the second where it is unsigned.
    if (c < 32 || c > 126) return where + ": \"code\" must be printable ASCII";
  }
  // The largest count has 20 digits, which leaves 4 characters for the rest: "LOT-{cycle}" gives
  // 24 and passes, "PART-{cycle}" gives 25 and is refused.
  if (flowCode(flow, UINT64_MAX).size() > kMaxCodeLength) {
    return where + ": \"code\" is longer than 24 characters once {cycle} expands";
  }
  return {};
}

std::string flowProblem(const SceneFlow& flow, const std::string& where) {
  if (flow.flow < 1) return where + ": \"flow\" must be 1 or more";
  if (flow.running && !flow.enabled) return where + ": a disabled flow cannot be running";
  std::string problem = namedTextProblem(where + ": \"name\"", flow.name);
  if (problem.empty()) problem = sizeProblem(where.c_str(), flow.width, flow.height);
  if (problem.empty()) problem = codeProblem(flow, where);
  std::set<int32_t> nodes;
  // The test of problem ends the loop after the first faulty operator, and skips it when the flow
  // itself has a problem.
  for (size_t i = 0; problem.empty() && i < flow.operators.size(); ++i) {
    const SceneOperator& op = flow.operators[i];
    const std::string at = where + ".operators[" + std::to_string(i) + "]";
    if (op.node < 1) return at + ": \"node\" must be 1 or more";
    if (!nodes.insert(op.node).second) {
      return at + ": node " + std::to_string(op.node) + " appears twice in its flow";
    }
    problem = namedTextProblem(at + ": \"name\"", op.name);
    if (problem.empty()) problem = sizeProblem(at.c_str(), op.width, op.height);
  }
  return problem;
}

std::string valueProblem(const Scene& scene, const SceneValue& value, const std::string& where) {
  if (value.key.empty()) return where + ": \"key\" must not be empty";
  std::string problem = namedTextProblem(where + ": \"key\"", value.key);
  if (problem.empty()) problem = namedTextProblem(where + ": \"label\"", value.label);
  if (!problem.empty()) return problem;
  // Relies on the kind constants forming one unbroken range from kNumberValue to kJsonValue.
  if (value.value_kind < bridge::kNumberValue || value.value_kind > bridge::kJsonValue) {
    return where + ": \"kind\" must be \"number\", \"text\" or \"json\"";
  }
  if (!std::isfinite(value.value) || !std::isfinite(value.step)) {
    return where + ": \"value\" and \"step\" must be finite numbers";
  }
  if (value.flow != 0 && findFlow(scene, value.flow) == nullptr) {
    return where + ": \"flow\" " + std::to_string(value.flow) + " is not a flow of the scene";
  }
  if (value.writable && value.value_kind != bridge::kNumberValue) {
    return where + ": only a number can be writable";
  }
  if (value.measure != Measure::none && value.value_kind != bridge::kNumberValue) {
    return where + ": only a number can be measured";
  }
  if (value.measure != Measure::none && value.writable) {
    return where + ": a measured number cannot be writable";
  }
  // The text must stay within the limit however far the readings grow.
  const size_t growth = placeholderGrowth(value.text);
  // Room for the expansion is taken off the limit: one {cycle} can grow by 13 bytes, so it lowers
  // the limit by 13. The comparison keeps the unsigned subtraction from wrapping when the growth
  // exceeds the limit.
  problem = textProblem(value.text, kMaxSimText > growth ? kMaxSimText - growth : 0);
  if (!problem.empty()) {
    return where + ": \"text\" " + problem +
           (growth ? " once {cycle} expands, with the other placeholders at their longest" : "");
  }
  return {};
}

}  // namespace

std::string checkScene(const Scene& scene) {
  std::string problem = namedTextProblem("\"project\"", scene.project);
  if (!problem.empty()) return problem;
  // Written as a negated range so that a NaN, for which both comparisons are false, is refused as
  // well.
  if (!(scene.noise >= 0 && scene.noise <= kMaxNoise)) return "\"noise\" must be 0 to 64";
  std::set<int32_t> flow_numbers;
  size_t sources = 0;
  for (size_t i = 0; i < scene.flows.size(); ++i) {
    const SceneFlow& flow = scene.flows[i];
    const std::string where = "flows[" + std::to_string(i) + "]";
    problem = flowProblem(flow, where);
    if (!problem.empty()) return problem;
    if (!flow_numbers.insert(flow.flow).second) {
      return where + ": flow " + std::to_string(flow.flow) + " appears twice";
    }
    // The 1 is the flow's own picture, node 0; a flow with 3 operators counts as 4 sources.
    sources += 1 + flow.operators.size();
  }
  if (sources > bridge::kMaxSources) return "more than 10000 flows and operators together";
  if (scene.values.size() > bridge::kMaxValues) return "more than 20000 values";
  std::set<std::string> keys;
  for (size_t i = 0; i < scene.values.size(); ++i) {
    const std::string where = "values[" + std::to_string(i) + "]";
    problem = valueProblem(scene, scene.values[i], where);
    if (!problem.empty()) return problem;
    if (!keys.insert(scene.values[i].key).second) {
      return where + ": key \"" + scene.values[i].key + "\" appears twice";
    }
  }
  return {};
}

// The pointer leads into scene.flows and may dangle once flows are added or removed.
SceneFlow* findFlow(Scene& scene, int32_t flow) {
  for (SceneFlow& candidate : scene.flows) {
    if (candidate.flow == flow) return &candidate;
  }
  return nullptr;
}

const SceneFlow* findFlow(const Scene& scene, int32_t flow) {
  // The cast picks the other overload; without it this function would call itself without end. The
  // scene is not changed through it.
  return findFlow(const_cast<Scene&>(scene), flow);
}

SceneValue* findValue(Scene& scene, const std::string& key) {
  for (SceneValue& candidate : scene.values) {
    if (candidate.key == key) return &candidate;
  }
  return nullptr;
}

bool sourceSize(const Scene& scene, int32_t flow, int32_t node, int32_t* width, int32_t* height) {
  const SceneFlow* found = findFlow(scene, flow);
  if (found == nullptr) return false;
  if (node == 0) {
    *width = found->width;
    *height = found->height;
    return true;
  }
  for (const SceneOperator& op : found->operators) {
    if (op.node == node) {
      *width = op.width;
      *height = op.height;
      return true;
    }
  }
  return false;
}

// A missing source gives the same card as a source that shows one; sourceSize tells the two apart.
Picture sourcePicture(const Scene& scene, int32_t flow, int32_t node) {
  const SceneFlow* found = findFlow(scene, flow);
  if (found == nullptr) return Picture::card;
  if (node == 0) return found->picture;
  for (const SceneOperator& op : found->operators) {
    if (op.node == node) return op.picture;
  }
  return Picture::card;
}

void runCycle(Scene& scene, SceneFlow& flow) {
  ++flow.cycle;
  for (SceneValue& value : scene.values) {
    if (value.flow != flow.flow || value.value_kind != bridge::kNumberValue) continue;
    // A counter that would overflow to an infinity stays where it is.
    const double next = value.value + value.step;
    if (std::isfinite(next)) value.value = next;
  }
}

std::string expandCycle(const std::string& text, uint64_t cycle) {
  const std::string placeholder = kCyclePlaceholder;
  size_t at = text.find(placeholder);
  if (at == std::string::npos) return text;
  const std::string digits = bridge::decimalText(cycle);
  std::string out;
  size_t from = 0;
  for (; at != std::string::npos; at = text.find(placeholder, from)) {
    // Copies the stretch before the placeholder, then the digits: "A{cycle}-{cycle}" at 7 gives
    // "A7-7". from is a position in text, so inserted digits are not searched.
    out.append(text, from, at - from);
    out += digits;
    from = at + placeholder.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace sim
