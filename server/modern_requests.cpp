#include "server/modern_requests.h"

#include "bridge/json_escape.h"
#include "platform/platform.h"
#include "server/approval_form.h"
#include "server/catalogue.h"
#include "server/json_output.h"
#include "server/prompts.h"
#include "server/protocol_versions.h"
#include "server/resources.h"
#include "server/sample_call.h"
#include "server/tool_dispatch.h"
#include "tools/approval_tokens.h"
#include "tools/arguments.h"
#include "tools/audit_log.h"
#include "tools/human_approval.h"
#include "tools/tool_table.h"
#include "tools/version.h"

namespace server {

const char* const kServerInstructions =
    "本机 Lumetra MCP；默认只读。控制工具必须以 --enable-control 启动，并在每次调用传 "
    "confirm=true。";

namespace {

constexpr const char* kProtocolVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* kClientCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

// JSON-RPC's invalid params, and the current revision's missing client capability
// and unsupported version.
constexpr int kInvalidParams = -32602;
constexpr int kMissingRequiredClientCapability = -32021;
constexpr int kUnsupportedProtocolVersion = -32022;

// The key of the approval form among a result's inputRequests.
constexpr const char* kApprovalInputKey = "approve";

// How long a client may keep the catalogue and the discovery result: both are
// fixed for the life of the process, but a restart with other options changes
// them, and a host should see that within minutes.
constexpr const char* kCatalogueTtlMs = "300000";

cv::FileNode requestMeta(const ParsedRequest& request) { return request.meta; }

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

// A reading of the live state is stale at once and belongs to whoever asked.
std::string liveCacheMembers() { return "\"ttlMs\":0,\"cacheScope\":\"private\""; }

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

std::string discoverResult() {
  return "{\"supportedVersions\":" + supportedVersionsJson() +
         ",\"capabilities\":{\"tools\":{},\"prompts\":{},\"resources\":{}},\"instructions\":" +
         bridge::jsonString(kServerInstructions) + "," + cacheMembers() + "," +
         completeResultMembers() + "}";
}

// The answer the approval of a control call needs first: a form for a person,
// carried back with a signed state. Thrown through the tool by the approval
// step, caught where the call is answered.
struct ApprovalInputRequired {
  std::string message;
};
// A state that came back edited, replayed, expired, from another server or for
// another command: the call is refused and nothing is sent.
struct ApprovalStateRefused {
  std::string reason;
};
// Approval is required and the client did not declare form elicitation.
struct ApprovalNotAskable {};

bool declaresFormElicitation(const cv::FileNode& capabilities) {
  const cv::FileNode elicitation = tools::member(capabilities, "elicitation");
  if (!elicitation.isMap()) return false;
  return elicitation.size() == 0 || tools::member(elicitation, "form").isMap();
}

// For one request of this revision: every read-side extension on (no old bytes
// are at stake here), and the host channel of this request: whether the client
// can ask a person comes from its own _meta, and an approval is asked for with an
// "input required" result and answered in the retry that carries it back.
struct CurrentRevisionCall {
  tools::ServerContext& context;
  tools::ServerOptions saved_options;
  bool saved_can_ask;
  std::function<tools::ApprovalResult(const std::string&, int64_t)> saved_ask;

  CurrentRevisionCall(tools::ServerContext& server, const cv::FileNode& meta)
      : context(server),
        saved_options(server.options),
        saved_can_ask(server.host.can_ask_person),
        saved_ask(server.host.ask_approval) {
    tools::enableRecommended(&context.options);
    const bool declared = declaresFormElicitation(tools::member(meta, kClientCapabilitiesKey));
    // Where approval is required, a client that cannot ask is told so by the
    // error this revision has for it, not by a tool result.
    context.host.can_ask_person =
        declared || context.options.human_approval == tools::HumanApproval::required;
    context.host.ask_approval = nullptr;
  }
  ~CurrentRevisionCall() {
    context.options = saved_options;
    context.host.can_ask_person = saved_can_ask;
    context.host.ask_approval = saved_ask;
  }
};

tools::ApprovalTokens& approvalTokens(tools::ServerContext& context) {
  if (!context.approval_tokens.started()) context.approval_tokens.start();
  return context.approval_tokens;
}

int64_t monotonicMs(const tools::ServerContext& context) {
  return context.link.clock.monotonic_microseconds() / 1000;
}

// The approval step of a tools/call of this revision: the first call asks (the
// result carries the form and a state), the retry answers with what it carries.
tools::ApprovalResult approveFromRetry(tools::ServerContext& context, const cv::FileNode& params,
                                       bool declared, tools::ApprovalBinding binding,
                                       const std::string& message) {
  if (!declared) throw ApprovalNotAskable{};
  binding.epoch = context.link.snapshot.epoch;
  const cv::FileNode state = tools::member(params, "requestState");
  const cv::FileNode answer =
      tools::member(tools::member(params, "inputResponses"), kApprovalInputKey);
  // No answer to the form yet (a first call, or a retry without it): ask.
  if (!state.isString() || !answer.isMap()) throw ApprovalInputRequired{message};
  const tools::ApprovalTokenCheck check =
      approvalTokens(context).accept(tools::readString(state), binding, monotonicMs(context));
  if (check != tools::ApprovalTokenCheck::valid) {
    throw ApprovalStateRefused{std::string(tools::approvalTokenRefusal(check)) + "；命令未发送。"};
  }
  return approvalOfElicitResult(answer);
}

void answerToolCall(tools::ServerContext& context, const ParsedRequest& request,
                    const cv::FileNode& meta, const std::string& id, std::ostream& out) {
  const cv::FileNode& params = request.params;
  const std::string name = fullText(request, request.name);
  const CurrentRevisionCall call(context, meta);
  const bool sample = isSampleCall(context, name);
  if (!sample && tools::findTool(name) == nullptr) {
    writeError(out, id, kInvalidParams, "未知工具：" + name);
    return;
  }
  if (sample) {
    // Cancelled: no answer.
    if (auto result = callSampleValues(context, request, out,
                                       [&context] { return context.host.cancelled(); })) {
      writeToolResult(out, id, *result, completeResultMembers());
    }
    return;
  }

  const cv::FileNode& arguments = request.arguments;
  const bool declared = declaresFormElicitation(tools::member(meta, kClientCapabilitiesKey));
  tools::ApprovalBinding binding{name, tools::nodeJson(arguments, request.taken_out),
                                 platform::pathToUtf8(context.options.vision_directory), 0};
  context.host.ask_approval = [&](const std::string& message, int64_t) {
    return approveFromRetry(context, params, declared, binding, message);
  };
  try {
    // A call the host cancelled is not answered.
    writeToolAnswer(context, out, id, dispatchTool(context, name, arguments),
                    completeResultMembers());
  } catch (const ApprovalInputRequired& asked) {
    binding.epoch = context.link.snapshot.epoch;
    const std::string state = approvalTokens(context).make(binding, monotonicMs(context));
    if (state.empty()) {
      writeError(out, id, -32603, "无法生成批准状态（系统随机数或加密不可用）；命令未发送。");
      return;
    }
    writeResult(out, id,
                "{\"inputRequests\":{\"" + std::string(kApprovalInputKey) +
                    "\":{\"method\":\"elicitation/create\",\"params\":" +
                    approvalFormParams(asked.message) +
                    "}},\"requestState\":" + bridge::jsonString(state) +
                    ",\"resultType\":\"input_required\",\"_meta\":{\"io.modelcontextprotocol/"
                    "serverInfo\":" +
                    serverInfoJson() + "}}");
  } catch (const ApprovalStateRefused& refused) {
    writeError(out, id, kInvalidParams, refused.reason);
  } catch (const ApprovalNotAskable&) {
    writeError(out, id, kMissingRequiredClientCapability, tools::notAskableText(),
               "{\"requiredCapabilities\":{\"elicitation\":{\"form\":{}}}}");
  }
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
  const std::string version = fullText(request, tools::member(meta, kProtocolVersionKey));
  if (version != kCurrentRevision) {
    writeError(out, id, kUnsupportedProtocolVersion, "不支持的协议版本：" + version,
               "{\"supported\":" + supportedVersionsJson() +
                   ",\"requested\":" + bridge::jsonString(version) + "}");
    return;
  }

  if (method == "server/discover") {
    writeResult(out, id, discoverResult());
  } else if (method == "tools/list") {
    // Titles, annotations, output schemas and the sampling tool are part of this
    // revision's catalogue.
    tools::ServerOptions options = context.options;
    tools::enableRecommended(&options);
    writeResult(
        out, id,
        withMembers(toolCatalogue(options), cacheMembers() + "," + completeResultMembers()));
  } else if (method == "tools/call") {
    answerToolCall(context, request, meta, id, out);
  } else if (method == "prompts/list") {
    writeResult(out, id, withMembers(promptList(), cacheMembers() + "," + completeResultMembers()));
  } else if (method == "prompts/get") {
    tools::ServerOptions options = context.options;
    tools::enableRecommended(&options);
    std::string result;
    std::string error;
    if (getPrompt(request, request.params, options, &result, &error)) {
      writeResult(out, id, withMembers(result, completeResultMembers()));
    } else {
      writeError(out, id, kInvalidParams, error);
    }
  } else if (method == "resources/list") {
    writeResult(out, id,
                withMembers(resourceList(), cacheMembers() + "," + completeResultMembers()));
  } else if (method == "resources/templates/list") {
    writeResult(
        out, id,
        withMembers(resourceTemplateList(), cacheMembers() + "," + completeResultMembers()));
  } else if (method == "resources/read") {
    const CurrentRevisionCall call(context, meta);
    readResource(context, request, id, kCurrentRevision, out,
                 liveCacheMembers() + "," + completeResultMembers());
  } else {
    // ping, logging/setLevel, resources/subscribe and the like are gone in this
    // revision.
    writeError(out, id, -32601, "未支持的方法：" + method);
  }
}

}  // namespace server
