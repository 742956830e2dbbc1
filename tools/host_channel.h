// What a tool may ask of the host while its call runs: a person's approval, and
// whether the host has cancelled the call. The request loop provides both, since
// only it reads the input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/approval_result.h"

namespace tools {

// How long a person has to answer the approval form.
constexpr int64_t kApprovalWaitMs = 120000;

struct HostChannel {
  // The client declared form elicitation in "initialize".
  bool can_ask_person = false;
  // Shows `message` as a form with the one boolean "approve" and waits for the
  // answer at most `wait_ms` on the link's clock: approved, declined, cancelled,
  // timed_out or failed. Set while requests are served.
  std::function<ApprovalResult(const std::string& message, int64_t wait_ms)> ask_approval;
  // Whether the host has cancelled the call now running (notifications/cancelled),
  // from the input that has come so far, without waiting.
  std::function<bool()> call_cancelled;

  bool cancelled() const { return call_cancelled && call_cancelled(); }
};

}  // namespace tools
