#include "server/modern_requests.h"

#include "bridge/json_escape.h"
#include "server/catalogue.h"
#include "server/json_output.h"
#include "server/protocol_versions.h"
#include "server/tool_dispatch.h"
#include "tools/arguments.h"
#include "tools/tool_table.h"
#include "tools/version.h"

namespace server {

const char* const kServerInstructions =
    "本机 Lumetra MCP；默认只读。控制工具必须以 --enable-control 启动，并在每次调用传 "
    "confirm=true。";

namespace {

constexpr const char* kProtocolVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* kClientCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

// JSON-RPC's invalid params, and the current revision's unsupported version.
constexpr int kInvalidParams = -32602;
constexpr int kUnsupportedProtocolVersion = -32022;

// How long a client may keep the catalogue and the discovery result: both are
// fixed for the life of the process, but a restart with other options changes
// them, and a host should see that within minutes.
constexpr const char* kCatalogueTtlMs = "300000";

cv::FileNode requestMeta(const ParsedRequest& request) {
  return tools::member(tools::member(request.root(), "params"), "_meta");
}

// The members every result of this revision ends with, after a comma.
std::string completeResultMembers() {
  return "\"resultType\":\"complete\",\"_meta\":{\"io.modelcontextprotocol/serverInfo\":" +
         serverInfoJson() + "}";
}

// A list's cache hints: the catalogue holds no user's data, so a shared gateway
// may keep it too.
std::string cacheMembers() {
  return std::string("\"ttlMs\":") + kCatalogueTtlMs + ",\"cacheScope\":\"public\"";
}

// `object` (a JSON object's text) with `members` added before its closing brace.
std::string withMembers(std::string object, const std::string& members) {
  object.pop_back();
  if (object.size() > 1) object += ',';
  object += members;
  object += '}';
  return object;
}

std::string supportedVersionsJson() {
  std::string json = "[";
  for (const char* version : kSupportedRevisions) {
    if (json.size() > 1) json += ',';
    json += '"';
    json += version;
    json += '"';
  }
  return json + "]";
}

std::string discoverResult(const tools::ServerContext& context) {
  (void)context;
  return "{\"supportedVersions\":" + supportedVersionsJson() +
         ",\"capabilities\":{\"tools\":{}},\"instructions\":" +
         bridge::jsonString(kServerInstructions) + "," + cacheMembers() + "," +
         completeResultMembers() + "}";
}

// Tool calls of this revision get what the options switch on for the handshake
// revisions: no old bytes are at stake here, so the image reaches the model as an
// image item.
struct CurrentRevisionOptions {
  tools::ServerContext& context;
  tools::ServerOptions saved;
  explicit CurrentRevisionOptions(tools::ServerContext& server)
      : context(server), saved(server.options) {
    context.options.image_content = true;
    context.options.tool_hints = true;
  }
  ~CurrentRevisionOptions() { context.options = saved; }
};

void answerToolCall(tools::ServerContext& context, const ParsedRequest& request,
                    const std::string& id, std::ostream& out) {
  const cv::FileNode params = tools::member(request.root(), "params");
  const std::string name = fullText(request, tools::readString(tools::member(params, "name")));
  if (tools::findTool(name) == nullptr) {
    writeError(out, id, kInvalidParams, "未知工具：" + name);
    return;
  }
  const CurrentRevisionOptions options(context);
  writeToolResult(out, id, dispatchTool(context, name, tools::member(params, "arguments")),
                  completeResultMembers());
}

// Why the request's _meta does not make it a request of this revision, or empty.
std::string missingMetaMember(const cv::FileNode& meta) {
  const cv::FileNode version = tools::member(meta, kProtocolVersionKey);
  if (!version.isString()) {
    return std::string("请求的 params._meta 缺少字符串 ") + kProtocolVersionKey;
  }
  if (!tools::member(meta, kClientCapabilitiesKey).isMap()) {
    return std::string("请求的 params._meta 缺少对象 ") + kClientCapabilitiesKey;
  }
  return std::string();
}

}  // namespace

std::string serverInfoJson() {
  return "{\"name\":\"lumetra-local\",\"version\":" + bridge::jsonString(tools::kServerVersion) +
         "}";
}

bool isCurrentRevisionRequest(const ParsedRequest& request, const std::string& method) {
  const cv::FileNode meta = requestMeta(request);
  // A discovery with any _meta is a probe of this revision; one without is an old
  // client's unknown method, answered as it always was.
  if (method == "server/discover" && meta.isMap()) return true;
  return !tools::member(meta, kProtocolVersionKey).empty() ||
         !tools::member(meta, kClientCapabilitiesKey).empty();
}

void handleCurrentRevisionRequest(tools::ServerContext& context, const ParsedRequest& request,
                                  const std::string& method, std::ostream& out) {
  const std::string id = echoRequestId(request);
  const cv::FileNode meta = requestMeta(request);
  const std::string missing = missingMetaMember(meta);
  if (!missing.empty()) {
    writeError(out, id, kInvalidParams, missing);
    return;
  }
  const std::string version =
      fullText(request, tools::readString(tools::member(meta, kProtocolVersionKey)));
  if (version != kCurrentRevision) {
    writeError(out, id, kUnsupportedProtocolVersion, "不支持的协议版本：" + version,
               "{\"supported\":" + supportedVersionsJson() +
                   ",\"requested\":" + bridge::jsonString(version) + "}");
    return;
  }

  if (method == "server/discover") {
    writeResult(out, id, discoverResult(context));
  } else if (method == "tools/list") {
    // Titles, annotations and output schemas are part of this revision's catalogue.
    writeResult(out, id,
                withMembers(hintedToolCatalogue(context.options.control_enabled),
                            cacheMembers() + "," + completeResultMembers()));
  } else if (method == "tools/call") {
    answerToolCall(context, request, id, out);
  } else {
    // ping, logging/setLevel, resources/subscribe and the like are gone in this
    // revision, and this server offers nothing else.
    writeError(out, id, -32601, "未支持的方法：" + method);
  }
}

}  // namespace server
