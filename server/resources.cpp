/*
 * Lists the resources and answers a read of one by running the matching tool inside the server.
 * readResource() picks the snapshot or the image by URI, builds the tool's arguments as JSON text,
 * and sends them through dispatchTool() like a client's call. The tool's result is then rewrapped
 * as resource contents, or its message as an error that carries the URI. An image reading changes
 * the shared context.options for its duration.
 */
#include "server/resources.h"

#include "bridge/json_escape.h"
#include "server/json_output.h"
#include "server/tool_dispatch.h"
#include "tools/arguments.h"

namespace server {
namespace {

constexpr char kImagePrefix[] = "lumetra://image/";
// sizeof counts the closing zero byte, which is no part of the prefix.
constexpr size_t kImagePrefixSize = sizeof kImagePrefix - 1;

// 1 to 9 decimal digits into *number.
bool readDigits(const std::string& text, int32_t* number) {
  if (text.empty() || text.size() > 9) return false;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Cannot overflow: nine digits reach 999999999 at most, below the int32_t limit of 2147483647.
    value = value * 10 + (c - '0');
  }
  *number = value;
  return true;
}

// "lumetra://image/{flow}/{node}" with flow from 1 and node from 0.
bool parseImageUri(const std::string& uri, int32_t* flow, int32_t* node) {
  // A URI shorter than the prefix compares unequal, so substr() below never starts past the end.
  if (uri.compare(0, kImagePrefixSize, kImagePrefix) != 0) return false;
  const std::string rest = uri.substr(kImagePrefixSize);
  // The first slash divides the numbers: "2/0" gives flow 2, node 0. In "2/0/1" the node part is
  // "0/1", which readDigits() refuses. *flow may already be set when the result is false.
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  return readDigits(rest.substr(0, slash), flow) && *flow >= 1 &&
         readDigits(rest.substr(slash + 1), node);
}

void writeErrorWithUri(std::ostream& out, const std::string& id, int code,
                       const std::string& message, const std::string& uri) {
  out << "{\"jsonrpc\":\"2.0\",\"id\":" << id << ",\"error\":{\"code\":" << code
      << ",\"message\":" << bridge::jsonString(message)
      << ",\"data\":{\"uri\":" << bridge::jsonString(uri) << "}}}\n";
  out.flush();
}

// Runs the tool `name` with `arguments_json` as its arguments, as a call would.
tools::ToolResult runTool(tools::ServerContext& context, const char* name,
                          const std::string& arguments_json) {
  // Held in a local because root() hands out a node that refers to this parsed document, which has
  // to live until the tool returns.
  const ParsedRequest arguments = parseRequestLine(arguments_json);
  return dispatchTool(context, name, arguments.root());
}

// The image tool with --image-content for this one reading, whatever the
// command line said: a blob is the picture, never a data URL in a text.
tools::ToolResult readImage(tools::ServerContext& context, int32_t flow, int32_t node) {
  struct ImageContentScope {
    tools::ServerOptions& options;
    bool was;
    explicit ImageContentScope(tools::ServerOptions& o) : options(o), was(o.image_content) {
      options.image_content = true;
    }
    // Restores the setting on every way out, an exception from the tool included, so later calls
    // see the command line's choice again.
    ~ImageContentScope() { options.image_content = was; }
  } scope(context.options);
  return runTool(context, "vision_get_image",
                 "{\"flow\":" + std::to_string(flow) + ",\"node\":" + std::to_string(node) + "}");
}

}  // namespace

int resourceNotFoundCode(const std::string& protocol_version) {
  // Revisions are dates: they compare as text.
  return protocol_version >= "2026-07-28" ? -32602 : -32002;
}

std::string resourceList() {
  return std::string("{\"resources\":[{\"uri\":\"") + kSnapshotUri +
         "\",\"name\":\"snapshot\",\"title\":\"Lumetra 实时快照\","
         "\"description\":\"当前工程、流程图来源和实时变量（最多 1000 项）的 JSON 文档。 The live "
         "snapshot document as JSON.\",\"mimeType\":\"application/json\"}]}";
}

std::string resourceTemplateList() {
  return std::string("{\"resourceTemplates\":[{\"uriTemplate\":\"") + kImageUriTemplate +
         "\",\"name\":\"image\",\"title\":\"Lumetra 实时图\","
         "\"description\":\"指定流程（flow 从 1 起）/算子（node，0 为流程本身）的最新实时图。 The "
         "live image of a flow's node.\"}]}";
}

void readResource(tools::ServerContext& context, const ParsedRequest& request,
                  const std::string& id, const std::string& protocol_version, std::ostream& out,
                  const std::string& result_members) {
  // The comma is joined on only when there are members to add; otherwise the result object would
  // end in a stray comma.
  const std::string more = result_members.empty() ? std::string() : "," + result_members;
  const cv::FileNode& params = request.params;
  const std::string uri = fullText(request, tools::member(params, "uri"));
  int32_t flow = 0;
  int32_t node = 0;
  if (uri == kSnapshotUri) {
    const tools::ToolResult result = runTool(context, "vision_read_snapshot", "{\"limit\":1000}");
    // A result without a structured document is answered as a failure too, which makes the
    // dereference below valid.
    if (result.isError || !result.structured) {
      writeErrorWithUri(out, id, -32603, result.text, uri);
      return;
    }
    writeResult(out, id,
                "{\"contents\":[{\"uri\":" + bridge::jsonString(uri) +
                    ",\"mimeType\":\"application/json\",\"text\":" +
                    bridge::jsonString(*result.structured) + "}]" + more + "}");
  } else if (parseImageUri(uri, &flow, &node)) {
    const tools::ToolResult result = readImage(context, flow, node);
    if (result.isError || !result.image_base64) {
      writeErrorWithUri(out, id, -32603, result.text, uri);
      return;
    }
    // The blob goes between plain quotes without jsonString(): the base64 alphabet has no
    // character that JSON must escape.
    writeResult(out, id,
                "{\"contents\":[{\"uri\":" + bridge::jsonString(uri) +
                    ",\"mimeType\":" + bridge::jsonString(result.image_mime_type) + ",\"blob\":\"" +
                    *result.image_base64 + "\"}]" + more + "}");
  } else {
    // Malformed image URIs end here as well, such as one with flow 0 or without a node.
    writeErrorWithUri(out, id, resourceNotFoundCode(protocol_version), "未找到资源：" + uri, uri);
  }
}

}  // namespace server
