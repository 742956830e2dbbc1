#include "server/mcp_methods.h"

#include "bridge/json_escape.h"
#include "server/catalogue.h"
#include "server/json_output.h"
#include "server/modern_requests.h"
#include "server/prompts.h"
#include "server/protocol_versions.h"
#include "server/resources.h"
#include "server/sample_call.h"
#include "server/tool_dispatch.h"
#include "tools/arguments.h"
#include "tools/version.h"

namespace server {
namespace {

// The protocol version the server always answered; with --tool-hints also the
// one for a client that asks for a version it does not know.
constexpr const char* kBaseProtocolVersion = kHandshakeRevisions[0];

// Whether the client's capabilities declare form elicitation: "elicitation": {}
// (form only, as before modes existed) or one naming "form".
bool declaresFormElicitation(const cv::FileNode& params) {
  const cv::FileNode elicitation =
      tools::member(tools::member(params, "capabilities"), "elicitation");
  if (!elicitation.isMap()) return false;
  return elicitation.size() == 0 || tools::member(elicitation, "form").isMap();
}

// With --tool-hints the client's version when the server speaks it: hosts that
// speak a later version read the titles, annotations and output schemas by it.
std::string negotiatedVersion(const std::string& requested) {
  for (const char* version : kHandshakeRevisions) {
    if (requested == version) return version;
  }
  return kBaseProtocolVersion;
}

// The newest revision this server answers with: the one whose error codes
// resources/read gives.
constexpr const char* kNewestProtocolVersion = "2025-11-25";

std::string initializeResult(const std::string& protocol_version,
                             const tools::ServerOptions& options) {
  std::string capabilities = "{\"tools\":{}";
  if (options.prompts) capabilities += ",\"prompts\":{}";
  if (options.resources) capabilities += ",\"resources\":{}";
  capabilities += "}";
  return "{\"protocolVersion\":\"" + protocol_version + "\",\"capabilities\":" + capabilities +
         ",\"serverInfo\":" + serverInfoJson() +
         ",\"instructions\":" + bridge::jsonString(kServerInstructions) + "}";
}

}  // namespace

void handleRequest(tools::ServerContext& context, const ParsedRequest& request, std::ostream& out) {
  const std::string id = echoRequestId(request);
  const std::string method = fullText(request, request.method);

  if (method.empty()) {
    writeError(out, id, -32600, "缺少 method");
  } else if (method == "notifications/initialized") {
    // No answer, even when it carries an id.
  } else if (!hasId(request)) {
    // A notification, whatever its method: JSON-RPC forbids answering it, and
    // nothing is done for one (a tool call without an id acts on nothing).
  } else if (method != "initialize" && isCurrentRevisionRequest(request, method)) {
    handleCurrentRevisionRequest(context, request, method, out);
  } else if (method == "initialize") {
    std::string version = kBaseProtocolVersion;
    const cv::FileNode& params = request.params;
    context.host.can_ask_person = declaresFormElicitation(params);
    // Hosts ask people through forms only in the versions that have them.
    if (context.options.tool_hints || context.options.human_approval != tools::HumanApproval::off) {
      version = negotiatedVersion(fullText(request, tools::member(params, "protocolVersion")));
    }
    writeResult(out, id, initializeResult(version, context.options));
  } else if (method == "ping") {
    writeResult(out, id, "{}");
  } else if (method == "tools/list") {
    writeResult(out, id, toolCatalogue(context.options));
  } else if (method == "tools/call") {
    const std::string name = fullText(request, request.name);
    if (isSampleCall(context, name)) {
      // Cancelled: no answer.
      if (auto result = callSampleValues(context, request, out,
                                         [&context] { return context.host.cancelled(); })) {
        writeToolResult(out, id, *result);
      }
    } else {
      // A call the host cancelled is not answered.
      writeToolAnswer(context, out, id, dispatchTool(context, name, request.arguments));
    }
  } else if (context.options.prompts && method == "prompts/list") {
    writeResult(out, id, promptList());
  } else if (context.options.prompts && method == "prompts/get") {
    std::string result;
    std::string error;
    if (getPrompt(request, request.params, context.options, &result, &error)) {
      writeResult(out, id, result);
    } else {
      writeError(out, id, -32602, error);
    }
  } else if (context.options.resources && method == "resources/list") {
    writeResult(out, id, resourceList());
  } else if (context.options.resources && method == "resources/templates/list") {
    writeResult(out, id, resourceTemplateList());
  } else if (context.options.resources && method == "resources/read") {
    readResource(context, request, id, kNewestProtocolVersion, out);
  } else {
    writeError(out, id, -32601, "未支持的方法：" + method);
  }
}

}  // namespace server
