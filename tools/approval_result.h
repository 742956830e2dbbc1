// How the approval of one control call ended: what its answer and its audit
// record say about who agreed to the act.
#pragma once

namespace tools {

enum class ApprovalResult {
  model_confirm_only,  // nobody was asked: only the model's confirm=true stands behind the act
  approved,            // the host's form came back accepted, with approve = true
  declined,            // the form was declined, or accepted with approve = false
  cancelled,           // the form was cancelled, or the host cancelled the call while it waited
  timed_out,           // no answer to the form in time
  not_askable,         // approval is required and the host cannot ask a person
  failed,              // the host answered the form with an error
};

// The result as the audit record names it: "model_confirm_only", "approved", …
inline const char* approvalResultName(ApprovalResult result) {
  switch (result) {
    case ApprovalResult::model_confirm_only:
      return "model_confirm_only";
    case ApprovalResult::approved:
      return "approved";
    case ApprovalResult::declined:
      return "declined";
    case ApprovalResult::cancelled:
      return "cancelled";
    case ApprovalResult::timed_out:
      return "timed_out";
    case ApprovalResult::not_askable:
      return "not_askable";
    case ApprovalResult::failed:
      return "failed";
  }
  return "";
}

}  // namespace tools
