// The form through which a host asks a person to approve one act: the same in
// an elicitation/create request and in an "input required" result.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>

#include "tools/approval_result.h"

namespace server {

// The params of elicitation/create in form mode: `message`, and one required
// boolean "approve", false unless the person sets it.
std::string approvalFormParams(const std::string& message);

// What a form's answer (an ElicitResult: "action" and "content") says: only
// "accept" with the literal true for "approve" approves.
tools::ApprovalResult approvalOfElicitResult(const cv::FileNode& result);

}  // namespace server
