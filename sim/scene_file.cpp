// Reading a scene file: JSON through cv::FileStorage, every key checked for its
// type, unknown keys refused so that a misspelt key does not pass unnoticed.
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "sim/scene.h"

namespace sim {
namespace {

// Loads a scene from JSON in three steps: loadSceneFile reads the file into memory, readScene
// builds a Scene from the parsed nodes, and checkScene judges the result. The readers for flows,
// operators and values check that a node is an object, refuse unknown keys, then fetch each key
// with a fallback for those left out. They look at types and names, while ranges and references
// are left to checkScene. A fault is thrown as this exception and ends up as the caller's one-line
// problem.
struct SceneFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// where names the entry, such as "flows[0]", and is empty at the top level. Because this does not
// return, readPicture, readMeasure and readKind can end with it instead of a value.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw SceneFileError(where.empty() ? what : where + ": " + what);
}

std::string quotedKey(const char* key) { return std::string("\"") + key + "\""; }

// known must list every key the caller reads: a reader that gains a key has to add it there too,
// or files using it are refused.
void refuseUnknownKeys(const cv::FileNode& object, const std::string& where,
                       std::initializer_list<const char*> known) {
  for (const cv::FileNode& child : object) {
    bool found = false;
    for (const char* key : known) found = found || child.name() == key;
    if (!found) fail(where, "unknown key \"" + child.name() + "\"");
  }
}

// Only a missing key gives the fallback. An empty string counts as present, so an empty "picture"
// is refused by readPicture and does not become a card.
std::string readText(const cv::FileNode& object, const char* key, const std::string& where,
                     std::string fallback = {}) {
  const cv::FileNode node = object[key];
  if (node.isNone()) return fallback;
  if (!node.isString()) fail(where, quotedKey(key) + " must be a string");
  return node.string();
}

// OpenCV reads JSON integers as 32-bit numbers, and true/false as 1/0.
int32_t readInteger(const cv::FileNode& object, const char* key, const std::string& where,
                    int32_t fallback) {
  const cv::FileNode node = object[key];
  if (node.isNone()) return fallback;
  if (!node.isInt()) fail(where, quotedKey(key) + " must be an integer");
  return static_cast<int>(node);
}

// Since true and false arrive as 1 and 0, plain integers pass as well, and any other than 0 means
// true.
bool readFlag(const cv::FileNode& object, const char* key, const std::string& where,
              bool fallback) {
  const cv::FileNode node = object[key];
  if (node.isNone()) return fallback;
  if (!node.isInt()) fail(where, quotedKey(key) + " must be true or false");
  return static_cast<int>(node) != 0;
}

double readNumber(const cv::FileNode& object, const char* key, const std::string& where,
                  double fallback) {
  const cv::FileNode node = object[key];
  if (node.isNone()) return fallback;
  if (!node.isInt() && !node.isReal()) fail(where, quotedKey(key) + " must be a number");
  return static_cast<double>(node);
}

// A missing list comes back as an empty node whose size is 0, so the callers' loops do not run.
cv::FileNode readList(const cv::FileNode& object, const char* key, const std::string& where) {
  const cv::FileNode node = object[key];
  if (!node.isNone() && !node.isSeq()) fail(where, quotedKey(key) + " must be an array");
  return node;
}

struct PictureName {
  const char* name;
  Picture picture;
};

constexpr PictureName kPictureNames[] = {
    {"card", Picture::card},     {"part", Picture::part},   {"blobs", Picture::blobs},
    {"result", Picture::result}, {"label", Picture::label}, {"barcode", Picture::barcode},
};

Picture readPicture(const cv::FileNode& object, const std::string& where) {
  const std::string name = readText(object, "picture", where, "card");
  for (const PictureName& known : kPictureNames) {
    if (name == known.name) return known.picture;
  }
  fail(where,
       "\"picture\" must be \"card\", \"part\", \"blobs\", \"result\", \"label\" or "
       "\"barcode\"");
}

Measure readMeasure(const cv::FileNode& object, const std::string& where) {
  const std::string name = readText(object, "measure", where, "none");
  if (name == "none") return Measure::none;
  if (name == "blob_count") return Measure::blob_count;
  if (name == "blob_area") return Measure::blob_area;
  fail(where, "\"measure\" must be \"none\", \"blob_count\" or \"blob_area\"");
}

void requireObject(const cv::FileNode& node, const std::string& where) {
  if (!node.isMap()) fail(where, "must be an object");
}

// The flow is passed for its size, which fills in missing sides one by one: in a 640 x 480 flow,
// an operator with only "width": 200 becomes 200 x 480.
SceneOperator readOperator(const cv::FileNode& node, const std::string& where,
                           const SceneFlow& flow) {
  requireObject(node, where);
  refuseUnknownKeys(node, where, {"node", "name", "width", "height", "picture"});
  // Tested first because readInteger would give 0 for a missing key, and the complaint would then
  // be about the range.
  if (node["node"].isNone()) fail(where, "\"node\" is missing");
  SceneOperator op;
  op.node = readInteger(node, "node", where, 0);
  op.name = readText(node, "name", where);
  op.width = readInteger(node, "width", where, flow.width);
  op.height = readInteger(node, "height", where, flow.height);
  op.picture = readPicture(node, where);
  return op;
}

SceneFlow readFlow(const cv::FileNode& node, const std::string& where) {
  requireObject(node, where);
  refuseUnknownKeys(
      node, where,
      {"flow", "name", "enabled", "running", "width", "height", "picture", "code", "operators"});
  if (node["flow"].isNone()) fail(where, "\"flow\" is missing");
  SceneFlow flow;
  flow.flow = readInteger(node, "flow", where, 0);
  flow.name = readText(node, "name", where);
  flow.enabled = readFlag(node, "enabled", where, true);
  flow.running = readFlag(node, "running", where, false);
  flow.width = readInteger(node, "width", where, kDefaultFrameWidth);
  flow.height = readInteger(node, "height", where, kDefaultFrameHeight);
  flow.picture = readPicture(node, where);
  // The struct's own default is the fallback, so a flow without a code carries its cycle count.
  flow.code = readText(node, "code", where, flow.code);
  // Must follow width and height, because readOperator takes its default size from flow.
  const cv::FileNode operators = readList(node, "operators", where);
  for (size_t i = 0; i < operators.size(); ++i) {
    const std::string at = where + ".operators[" + std::to_string(i) + "]";
    flow.operators.push_back(readOperator(operators[static_cast<int>(i)], at, flow));
  }
  return flow;
}

int32_t readKind(const cv::FileNode& node, const std::string& where) {
  const std::string kind = readText(node, "kind", where, "number");
  if (kind == "number") return bridge::kNumberValue;
  if (kind == "text") return bridge::kTextValue;
  if (kind == "json") return bridge::kJsonValue;
  fail(where, "\"kind\" must be \"number\", \"text\" or \"json\"");
}

// Whether the settings fit together, such as measure with writable, is not decided here, since
// checkScene has the whole scene and can look up the flow.
SceneValue readValue(const cv::FileNode& node, const std::string& where) {
  requireObject(node, where);
  refuseUnknownKeys(node, where,
                    {"key", "label", "flow", "kind", "value", "step", "drift", "writable", "valid",
                     "measure", "text"});
  if (node["key"].isNone()) fail(where, "\"key\" is missing");
  SceneValue value;
  value.key = readText(node, "key", where);
  value.label = readText(node, "label", where);
  value.flow = readInteger(node, "flow", where, 0);
  value.value_kind = readKind(node, where);
  value.value = readNumber(node, "value", where, 0);
  value.step = readNumber(node, "step", where, 0);
  value.drift = readNumber(node, "drift", where, 0);
  value.writable = readFlag(node, "writable", where, false);
  value.valid = readFlag(node, "valid", where, true);
  value.measure = readMeasure(node, where);
  value.text = readText(node, "text", where);
  return value;
}

// Every top-level key may be left out: an empty object gives an empty project name, no noise, no
// flows and no values.
Scene readScene(const cv::FileStorage& file) {
  const cv::FileNode root = file.root();
  if (!root.isMap()) fail("", "the top level must be an object");
  refuseUnknownKeys(root, "", {"project", "noise", "flows", "values"});
  Scene scene;
  scene.project = readText(root, "project", "");
  scene.noise = readNumber(root, "noise", "", 0);
  const cv::FileNode flows = readList(root, "flows", "");
  for (size_t i = 0; i < flows.size(); ++i) {
    scene.flows.push_back(readFlow(flows[static_cast<int>(i)], "flows[" + std::to_string(i) + "]"));
  }
  const cv::FileNode values = readList(root, "values", "");
  for (size_t i = 0; i < values.size(); ++i) {
    scene.values.push_back(
        readValue(values[static_cast<int>(i)], "values[" + std::to_string(i) + "]"));
  }
  return scene;
}

// OpenCV's parser puts "(LINE): what went wrong" where the function name belongs.
std::string parserComplaint(const cv::Exception& error) {
  const size_t close = error.func.find("): ");
  if (!error.func.empty() && error.func[0] == '(' && close != std::string::npos) {
    return "line " + error.func.substr(1, close - 1) + ": " + error.func.substr(close + 3);
  }
  // Errors raised outside the parser carry an ordinary function name or none, so the plain
  // description is used.
  return error.err;
}

}  // namespace

bool loadSceneFile(const std::filesystem::path& file, Scene* scene, std::string* problem) {
  // Read here rather than by OpenCV, which logs its own complaint about a missing
  // file, and whose error for text in memory names the line instead of the text.
  std::error_code ignored;
  // With an error_code this does not throw, so a missing path goes on to the stream check below.
  // Directories are caught here because some platforms let them be opened as a stream.
  if (std::filesystem::is_directory(file, ignored)) {
    *problem = "is a directory";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Must come before the test for empty text, as a file that could not be opened also leaves text
  // empty.
  if (!in.is_open() || in.bad()) {
    *problem = "cannot be read";
    return false;
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    *problem = "is empty";
    return false;
  }
  text += '\n';
  // SceneFileError and cv::Exception are caught before std::exception, the base of both, so that
  // each keeps its own wording.
  try {
    // MEMORY makes OpenCV take the first argument as the content and not as a file name. storage
    // must stay alive while readScene walks its nodes.
    cv::FileStorage storage(
        text, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
    Scene loaded = readScene(storage);
    // Runs on the local scene, before *scene is assigned, so a refused file does not replace the
    // caller's scene.
    std::string check = checkScene(loaded);
    if (!check.empty()) {
      *problem = check;
      return false;
    }
    *scene = std::move(loaded);
    return true;
  } catch (const SceneFileError& error) {
    *problem = error.what();
  } catch (const cv::Exception& error) {
    *problem = "is not valid JSON: " + parserComplaint(error);
  } catch (const std::exception& error) {
    *problem = error.what();
  }
  return false;
}

}  // namespace sim
