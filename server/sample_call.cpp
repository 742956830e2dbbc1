/*
 * Picks out calls of the sampling tool and runs them with hooks for progress and cancellation.
 * isSampleCall is the gate; callSampleValues fills the hooks from the request and passes them to
 * the sampler, whose progress reports come back through the hook to `out`.
 */
#include "server/sample_call.h"

#include "tools/arguments.h"
#include "tools/sample_values.h"

namespace server {

bool isSampleCall(const tools::ServerContext& context, const std::string& tool_name) {
  return context.options.trends && tool_name == tools::kSampleValuesTool.name;
}

std::optional<tools::ToolResult> callSampleValues(tools::ServerContext& context,
                                                  const ParsedRequest& request, std::ostream& out,
                                                  std::function<bool()> cancelled) {
  const cv::FileNode token_node = tools::member(request.meta, "progressToken");
  tools::SampleHooks hooks;
  hooks.cancelled = std::move(cancelled);
  // A token the client sent as a string or a number, echoed as it came.
  if (!token_node.empty() && (token_node.isString() || token_node.isInt() || token_node.isReal()) &&
      !tools::isJsonBoolean(token_node)) {
    const std::string token = tools::echoId(token_node);
    // A null token counts as none: the progress hook stays empty and no notification is written.
    if (token != "null") {
      // The token is captured by copy because its block ends before the sampler runs; `out` is
      // only referenced and must outlive the call.
      hooks.progress = [&out, token](int32_t taken, int32_t planned) {
        out << "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{"
               "\"progressToken\":"
            << token << ",\"progress\":" << taken << ",\"total\":" << planned << "}}\n";
        out.flush();
      };
    }
  }
  return tools::sampleValuesTool(context, request.arguments, hooks);
}

}  // namespace server
