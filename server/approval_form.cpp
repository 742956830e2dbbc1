/*
 * Writes the JSON form that asks for approval and reads its answer back as a
 * tools::ApprovalResult. An answer it does not recognise counts as failed, never as approved.
 */
#include "server/approval_form.h"

#include "bridge/json_escape.h"
#include "tools/arguments.h"

namespace server {

std::string approvalFormParams(const std::string& message) {
  // The message lands inside a JSON string literal, so it must be escaped.
  return "{\"mode\":\"form\",\"message\":\"" + bridge::escapeJsonString(message) +
         "\",\"requestedSchema\":{\"type\":\"object\",\"properties\":{\"approve\":{\"type\":"
         "\"boolean\",\"title\":\"批准 / Approve\",\"description\":\"勾选并提交即批准此操作；"
         "命令在批准后才发送。 / Check and submit to approve this act; the command is sent only "
         "once approved.\",\"default\":false}},\"required\":[\"approve\"]}}";
}

tools::ApprovalResult approvalOfElicitResult(const cv::FileNode& result) {
  if (!result.isMap()) return tools::ApprovalResult::failed;
  const std::string action = tools::readString(tools::member(result, "action"));
  if (action == "accept") {
    // Only the literal true approves: "true", 1 and the like do not.
    const cv::FileNode approve = tools::member(tools::member(result, "content"), "approve");
    // The type is tested before the value is read; an accept without a boolean true is declined,
    // not failed.
    return tools::isJsonBoolean(approve) && tools::readBool(approve)
               ? tools::ApprovalResult::approved
               : tools::ApprovalResult::declined;
  }
  if (action == "decline") return tools::ApprovalResult::declined;
  if (action == "cancel") return tools::ApprovalResult::cancelled;
  // Actions are compared exactly, so "Accept" ends here.
  return tools::ApprovalResult::failed;
}

}  // namespace server
