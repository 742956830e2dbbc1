#include "server/request_loop.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/approval_form.h"
#include "server/json_output.h"
#include "tools/arguments.h"

namespace server {
namespace {

// The answer to a line that ran out of memory: the line is lost, the server is not.
constexpr char kOutOfMemory[] = "内存不足，无法处理此请求";

// The ids of this server's own requests to the client: strings that no answer to
// a client's request carries, since the server answers with the client's ids.
constexpr char kApprovalIdPrefix[] = "varnix-approval-";

// The room of a served line that is kept for the next one: a short line then
// needs no allocation, and a long one does not hold its memory while idle.
constexpr size_t kKeptLineRoom = 64 * 1024;

// Input is read in steps of at most this while a call waits, so that its time
// limit is kept.
constexpr int64_t kWaitStepMs = 100;

// A line read while a call waited, to be served after it.
struct KeptLine {
  LineRead read = LineRead::line;  // line or too_large
  std::string line;
  std::string id;  // the request's echoed id; empty for a notification or a bad line
  std::string method;
};

// The approval that the client's answer to the form carries.
tools::ApprovalResult approvalOf(const ParsedRequest& answer) {
  const cv::FileNode root = answer.root();
  if (!tools::member(root, "error").empty()) return tools::ApprovalResult::failed;
  const cv::FileNode result = tools::member(root, "result");
  if (!result.isMap()) return tools::ApprovalResult::failed;
  return approvalOfElicitResult(result);
}

struct Session {
  Session(tools::ServerContext& c, InputSource source, std::ostream& o, RequestHandler h)
      : context(c), input(std::move(source)), out(o), handler(h) {}

  tools::ServerContext& context;
  InputLines input;
  std::ostream& out;
  RequestHandler handler;
  std::deque<KeptLine> kept;
  std::string current_id;  // the echoed id of the request being served; empty: none
  bool current_cancelled = false;
  uint64_t approvals_asked = 0;
  std::vector<std::string> asked_ids;  // this server's requests, echoed
  std::string awaited_id;              // the request whose answer is awaited
  std::optional<tools::ApprovalResult> answer;

  // Reads what the input holds, waiting at most `timeout_ms` for it, and deals
  // with each line as a waiting call must. False once the input has ended.
  bool hear(int32_t timeout_ms) {
    std::string line;
    for (;;) {
      const LineRead read = input.next(&line, timeout_ms);
      if (read == LineRead::end) return false;
      if (read == LineRead::timed_out) return true;
      timeout_ms = 0;
      if (read == LineRead::too_large) {
        kept.push_back({LineRead::too_large, std::string(), std::string(), std::string()});
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      // Nothing may escape into the waiting call, whose command is queued: a
      // line that runs out of memory here is answered as such after the call.
      try {
        heardLine(std::move(line));
      } catch (const std::exception&) {
        try {
          kept.push_back({LineRead::too_large, std::string(), std::string(), std::string()});
        } catch (const std::exception&) {
        }
      }
    }
  }

  void heardLine(std::string&& line) {
    const ParsedRequest request = parseRequestLine(std::string(line));
    if (!request.ok) {
      kept.push_back({LineRead::line, std::move(line), std::string(), std::string()});
      return;
    }
    const std::string method = fullText(request, request.method);
    const std::string id = hasId(request) ? echoRequestId(request) : std::string();
    if (method.empty() && !id.empty() &&
        std::find(asked_ids.begin(), asked_ids.end(), id) != asked_ids.end()) {
      // An answer to this server's own request; one that comes too late is dropped.
      if (id == awaited_id) answer = approvalOf(request);
      return;
    }
    // A host that waits minutes for a person keeps asking whether the server is
    // alive; in the short wait for an acknowledgement pings keep their turn.
    if (method == "ping" && !id.empty() && !awaited_id.empty()) {
      writeResult(out, id, "{}");
      return;
    }
    if (method == "notifications/cancelled" && id.empty()) {
      const std::string cancelled = echoNode(request, tools::member(request.params, "requestId"));
      if (!current_id.empty() && cancelled == current_id) {
        current_cancelled = true;
        return;
      }
      // A request kept for later that the host no longer wants is not served;
      // "initialize" is never cancelled.
      kept.erase(std::remove_if(kept.begin(), kept.end(),
                                [&](const KeptLine& k) {
                                  return !k.id.empty() && k.id == cancelled &&
                                         k.method != "initialize";
                                }),
                 kept.end());
      return;
    }
    kept.push_back({LineRead::line, std::move(line), id, method});
  }

  tools::ApprovalResult askApproval(const std::string& message, int64_t wait_ms) {
    const std::string id =
        "\"" + std::string(kApprovalIdPrefix) + std::to_string(++approvals_asked) + "\"";
    asked_ids.push_back(id);
    awaited_id = id;
    answer.reset();
    out << "{\"jsonrpc\":\"2.0\",\"id\":" << id
        << ",\"method\":\"elicitation/create\",\"params\":" << approvalFormParams(message) << "}\n";
    out.flush();
    const bridge::Clock& clock = context.link.clock;
    const int64_t deadline = clock.monotonic_microseconds() + wait_ms * 1000;
    tools::ApprovalResult result = tools::ApprovalResult::timed_out;
    for (;;) {
      if (current_cancelled) {
        result = tools::ApprovalResult::cancelled;
        break;
      }
      if (answer) {
        result = *answer;
        break;
      }
      const int64_t left_ms = (deadline - clock.monotonic_microseconds() + 999) / 1000;
      if (left_ms <= 0) break;
      // With the input ended, no answer can come: the host has gone.
      if (!hear(static_cast<int32_t>(std::min(left_ms, kWaitStepMs)))) {
        if (!answer) {
          result = tools::ApprovalResult::cancelled;
          break;
        }
      }
    }
    awaited_id.clear();
    answer.reset();
    return result;
  }

  bool callCancelled() noexcept {
    try {
      if (!current_cancelled) hear(0);
    } catch (const std::exception&) {
      // The input cannot be read now; it is read again at the next look.
    }
    return current_cancelled;
  }

  void serveLine(std::string&& line) {
    // The audit trail records a control call's arguments as the client wrote them.
    if (context.audit_log.enabled()) context.request_line = line;
    ParsedRequest request = parseRequestLine(&line);
    if (context.audit_log.enabled()) context.taken_out = request.taken_out;
    if (!request.ok) {
      writeError(out, "null", -32700, request.message);
      return;
    }
    current_id = hasId(request) ? echoRequestId(request) : std::string();
    current_cancelled = false;
    // A late answer to one of this server's own requests is no request to answer.
    if (!current_id.empty() &&
        std::find(asked_ids.begin(), asked_ids.end(), current_id) != asked_ids.end() &&
        request.method.empty()) {
      current_id.clear();
      return;
    }
    // An unexpected failure answers its own request and leaves the server serving.
    try {
      handler(context, request, out);
    } catch (const std::bad_alloc&) {
      writeError(out, echoRequestId(request), -32603, kOutOfMemory);
    } catch (const std::exception& error) {
      writeError(out, echoRequestId(request), -32603, error.what());
    }
    current_id.clear();
  }

  void serve(LineRead read, std::string&& line) {
    if (read == LineRead::too_large) {
      writeError(out, "null", -32603, kOutOfMemory);
      return;
    }
    try {
      serveLine(std::move(line));
    } catch (const std::bad_alloc&) {
      // Out of memory before the request's id was known.
      current_id.clear();
      writeError(out, "null", -32603, kOutOfMemory);
    }
  }

  void run() {
    std::string line;
    for (;;) {
      if (!kept.empty()) {
        KeptLine next = std::move(kept.front());
        kept.pop_front();
        serve(next.read, std::move(next.line));
        continue;
      }
      const LineRead read = input.next(&line);
      if (read == LineRead::end) break;
      if (read == LineRead::line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
      }
      serve(read, std::move(line));
      // The line's room serves the next line, unless a long one left much of it.
      if (line.capacity() > kKeptLineRoom) std::string().swap(line);
    }
  }
};

}  // namespace

void serveRequests(tools::ServerContext& context, InputSource input, std::ostream& out,
                   RequestHandler handler) {
  Session session(context, std::move(input), out, handler);
  context.host.ask_approval = [&session](const std::string& message, int64_t wait_ms) {
    return session.askApproval(message, wait_ms);
  };
  context.host.call_cancelled = [&session] { return session.callCancelled(); };
  context.answers_lost = [&out] { return answersLost(out); };
  // `session` and `out` are gone after this call.
  struct Detach {
    tools::ServerContext& context;
    ~Detach() {
      context.host.ask_approval = nullptr;
      context.host.call_cancelled = nullptr;
      context.answers_lost = nullptr;
    }
  } detach{context};
  session.run();
}

void serveRequests(tools::ServerContext& context, std::istream& in, std::ostream& out,
                   RequestHandler handler) {
  serveRequests(context, streamInput(in), out, handler);
}

}  // namespace server
