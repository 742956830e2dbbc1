/*
 * Holds a fixed table of tools and finds a row by name. Each row joins what a client is told about
 * a tool to the handler that runs it. Handlers that already have the table's signature stand in
 * their rows directly, while small adapters drop unused arguments or supply the command action.
 * callTool reads a row's hints to choose how the call waits for its turn and whether it is
 * audited, so a wrong hint changes behaviour and not just the listing.
 */
#include "tools/tool_table.h"

#include "bridge/request.h"
#include "tools/flow_control.h"
#include "tools/get_image.h"
#include "tools/list_flows.h"
#include "tools/read_snapshot.h"
#include "tools/read_values.h"
#include "tools/status.h"
#include "tools/write_parameter.h"

namespace tools {
namespace {

// Initialised by position, so these values depend on the field order of ToolHints. The last flag
// is clear for the rows that read and set for those that act.
constexpr ToolHints kReadOnly{true, false, true, false, false};
constexpr ToolHints kRunOnce{false, false, false, false, true};
constexpr ToolHints kChangesState{false, true, true, false, true};

ToolResult statusHandler(ServerContext& context, const cv::FileNode&) {
  return visionStatus(context);
}

ToolResult listFlowsHandler(ServerContext& context, const cv::FileNode&) {
  return listFlows(context);
}

// Run once, start and stop share flowControl and differ in the action passed; the arguments go
// through unchanged.
ToolResult runOnceHandler(ServerContext& context, const cv::FileNode& arguments) {
  return flowControl(context, bridge::CommandAction::run_once, arguments);
}

ToolResult startHandler(ServerContext& context, const cv::FileNode& arguments) {
  return flowControl(context, bridge::CommandAction::start, arguments);
}

ToolResult stopHandler(ServerContext& context, const cv::FileNode& arguments) {
  return flowControl(context, bridge::CommandAction::stop, arguments);
}

}  // namespace

// The last field is the output schema, null for a tool that declares none. The "confirm"
// requirement in the schemas of the acting tools is a statement to the client; the arguments are
// handed to the handlers as they came.
const Tool kTools[] = {
    {"vision_status", "读取本机 Lumetra 连接状态、工程名、流程数和最新周期。只读。",
     R"({"type":"object","properties":{}})", kReadOnly, statusHandler, "连接状态", nullptr},
    {"vision_list_flows", "列出当前视觉工程中的流程及算子实时图来源。只读。",
     R"({"type":"object","properties":{}})", kReadOnly, listFlowsHandler, "流程与实时图来源",
     nullptr},
    {"vision_read_values",
     "读取当前工程的实时结果和算子输出；可用 key_contains 按关键字过滤。只读。",
     R"({"type":"object","properties":{"key_contains":{"type":"string"},"limit":{"type":"number","minimum":1,"maximum":1000}}})",
     kReadOnly, readValues, "读取实时变量", nullptr},
    {"vision_read_snapshot",
     "返回供其它软件稳定解析的结构化本机快照：版本、工程、流程图来源和实时变量。只读，不含图像像素"
     "。",
     R"({"type":"object","properties":{"key_contains":{"type":"string"},"limit":{"type":"number","minimum":1,"maximum":1000}}})",
     kReadOnly, readSnapshot, "结构化快照", kSnapshotDocumentSchema},
    {"vision_get_image", "读取指定流程/算子的最新实时图，返回 PNG data URL。只读。",
     R"({"type":"object","properties":{"flow":{"type":"number","minimum":1},"node":{"type":"number","minimum":0}},"required":["flow","node"]})",
     kReadOnly, getImage, "实时图像", nullptr},
    {"vision_run_once", "执行一次指定流程。必须以 --enable-control 启动服务，并传 confirm=true。",
     R"({"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]})",
     kRunOnce, runOnceHandler, "执行一次流程", nullptr},
    {"vision_start",
     "连续启动指定流程或 flow=0 的全部已使能流程。必须以 --enable-control 启动，并传 "
     "confirm=true。",
     R"({"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]})",
     kChangesState, startHandler, "启动流程", nullptr},
    {"vision_stop",
     "停止指定流程或 flow=0 的全部已使能流程。必须以 --enable-control 启动，并传 confirm=true。",
     R"({"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]})",
     kChangesState, stopHandler, "停止流程", nullptr},
    {"vision_write_parameter",
     "写入一个允许 HMI 修改的数值参数。必须以 --enable-control 启动，并传 "
     "confirm=true。不会提供相机 "
     "IO 手动输出。",
     R"({"type":"object","properties":{"key":{"type":"string","minLength":1},"value":{"type":"number"},"confirm":{"type":"boolean"}},"required":["key","value","confirm"]})",
     kChangesState, writeParameter, "写入参数", nullptr},
};

// Works because kTools is a complete array here, with its size known. It gives 9 now and follows
// when a row is added.
const size_t kToolCount = sizeof kTools / sizeof kTools[0];

// Compares contents exactly, case included, and returns null for an unknown name. The pointer
// leads into static storage, so it stays valid and must not be freed. kSampleValuesTool stands
// outside kTools and is not found by this search.
const Tool* findTool(const std::string& name) {
  for (const Tool& tool : kTools) {
    if (name == tool.name) return &tool;
  }
  return nullptr;
}

}  // namespace tools
