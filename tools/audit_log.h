// The audit trail of --audit-log: one JSON line per control call, whatever its
// outcome, on the disk before the call is answered. Reads are not recorded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <opencv2/core/persistence.hpp>
#include <optional>
#include <string>
#include <vector>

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
  bool late = false;               // the application's reply came after the 900 ms wait
  uint64_t call = 0;               // this server's count of recorded control calls, from 1
  bool came_to_send = false;       // the call passed every check; its intent line was due
};

// Which server wrote a line: chosen once at start, so that the command ids of two
// servers appending to one file never mean the same command.
struct ServerIdentity {
  std::string instance;  // 32 hex digits from the system's random generator
  uint64_t pid = 0;
  int64_t started_utc_ms = 0;
};

// This process's identity, started now. Empty instance when no randomness was to be had.
ServerIdentity makeServerIdentity(int64_t now_utc_ms);

// "2026-12-16T22:31:43.123Z".
std::string utcText(int64_t utc_ms);

// `node` of a request as JSON text: objects, arrays, strings, numbers, true, false
// and null; a string that the reader could not carry, in full from `taken_out`
// (server::ParsedRequest::taken_out).
std::string nodeJson(const cv::FileNode& node, const std::vector<std::string>& taken_out);

// The 64 lower-case hex digits of the SHA-256 of `text`; empty when the hash failed.
std::string sha256Hex(const std::string& text);

// The 64 zeros that stand for "no line before" in the first line of a file.
extern const char* const kNoPreviousLine;

// A record's line up to its "prev" member: every line ends in
// `,"prev":"<sha256 hex of the line before, line feed included>"}` and a line feed,
// added as the line is appended (AuditLog::append).
//
// The outcome line, keys in this order: record ("outcome"), time (the call's start),
// tool, arguments, flow, key, value, command_id, epoch (decimal text), outcome,
// message, duration_ms, late, approval, cancelled, call, server; what does not apply
// is null.
std::string outcomeLineBody(const ControlRecord& record, const ServerIdentity& server);
// The intent line, written before the command is queued: record ("intent"), time
// (now), tool, arguments, flow, key, value, command_id (the id it is queued under),
// epoch, directory, approval, call, server.
std::string intentLineBody(const ControlRecord& record, int64_t now_utc_ms, uint64_t command_id,
                           uint64_t epoch, const std::string& directory,
                           const ServerIdentity& server);

// Why the audit file cannot take lines and what to do about it; empty for
// created and existed.
std::string auditFileProblem(platform::FileOpen state, const std::string& path);

// The file of --audit-log, opened afresh for each control call, so that a file
// moved away by a log rotation is made again.
struct AuditLog {
  std::filesystem::path path;  // empty: no audit trail
  std::function<int64_t()> utc_milliseconds = platform::utcMilliseconds;
  ServerIdentity server;
  uint64_t calls = 0;  // control calls recorded so far
  platform::AppendFile file;
  std::string problem;  // why the last opening failed, with the fix

  bool enabled() const { return !path.empty(); }
  // Opens the file for this call's lines. False, with `problem`, when it cannot be
  // written to safely.
  bool open();
  // Appends the line begun by `body` under the file's lock, chained to the line
  // before it, and puts it on the disk. A line that a crash or a full disk left
  // without its line feed is ended first, so that it stands as a broken line of its own.
  bool append(const std::string& body);
  void close() { file.close(); }
};

// The outcome of checking a file's chain.
struct AuditVerification {
  bool readable = false;  // false: the file could not be read at all
  bool intact = false;    // every line matched
  uint64_t lines = 0;     // lines checked (intact), or the number of the first bad line
  std::string reason;     // why that line does not match
  std::string line;       // the bad line as it is in the file
};

AuditVerification verifyAuditFile(const std::filesystem::path& path);

}  // namespace tools
