// The audit trail of --audit-log: one JSON line per control call, whatever its
// outcome, on the disk before the call is answered. Reads are not recorded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <opencv2/core/persistence.hpp>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tools/approval_result.h"

namespace tools {

enum class ControlOutcome {
  refused,      // not sent: a guard, an argument, the link or the turn refused it
  confirmed,    // the application acknowledged it
  rejected,     // the application refused it, or the link cancelled it
  unconfirmed,  // no acknowledgement; withdrawn, it will not run
  failed,       // the call ended in an unexpected error
};

// What one control call did. Handlers fill in what they learn as they go.
struct ControlRecord {
  int64_t started_utc_ms = 0;
  std::string tool;
  std::string arguments_json;  // the call's "arguments" as received; null when absent
  std::optional<int32_t> flow;
  std::optional<std::string> key;
  std::optional<double> value;
  uint64_t command_id = 0;                // 0: never queued
  uint64_t epoch = 0;                     // the project the command was queued for
  std::optional<ControlOutcome> outcome;  // unset: refused, with the answer's text
  std::string message;  // the application's reply, or why it was refused or unconfirmed
  int64_t duration_ms = 0;
  // Who agreed to the act; unset while the call has not come that far.
  std::optional<ApprovalResult> approval;
  bool cancelled_by_host = false;  // the host cancelled the call (notifications/cancelled)
};

// "2026-12-16T22:31:43.123Z".
std::string utcText(int64_t utc_ms);

// `node` as JSON text: objects, arrays, strings, numbers, true, false and null.
std::string nodeJson(const cv::FileNode& node);

// The record as its line, ending in a line feed. Keys in this order: time, tool,
// arguments, flow, key, value, command_id, epoch (decimal text), outcome, message,
// duration_ms; what does not apply is null.
std::string auditLine(const ControlRecord& record);

// The file of --audit-log, opened afresh for each control call, so that a file
// moved away by a log rotation is made again.
struct AuditLog {
  std::filesystem::path path;  // empty: no audit trail
  std::function<int64_t()> utc_milliseconds = platform::utcMilliseconds;
  platform::AppendFile file;

  bool enabled() const { return !path.empty(); }
  // Opens the file for this call's line. False when it cannot be written to.
  bool open();
  // Appends the line and puts it on the disk, then closes the file.
  bool write(const ControlRecord& record);
};

}  // namespace tools
