#include "server/request_loop.h"

#include <exception>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "server/json_output.h"
#include "tools/arguments.h"

namespace server {
namespace {

// The answer to a line that ran out of memory: the line is lost, the server is not.
constexpr char kOutOfMemory[] = "内存不足，无法处理此请求";

enum class LineRead { line, too_large, end };

// The next line without its line feed. A line that does not fit in memory is
// skipped up to its line feed and reported as too_large.
LineRead readLine(std::istream& in, std::string& line) {
  if (std::getline(in, line)) return LineRead::line;
  // getline turns an exception while storing the line into badbit; the end of
  // input and a failed read never set it.
  if (!in.bad()) return LineRead::end;
  std::string().swap(line);
  in.clear();
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  return in.bad() ? LineRead::end : LineRead::too_large;
}

void serveLine(tools::ServerContext& context, std::string&& line, std::ostream& out,
               RequestHandler handler) {
  // The audit trail records a control call's arguments as the client wrote them.
  if (context.audit_log.enabled()) context.request_line = line;
  ParsedRequest request = parseRequestLine(std::move(line));
  if (!request.ok) {
    writeError(out, "null", -32700, request.message);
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
}

}  // namespace

void serveRequests(tools::ServerContext& context, std::istream& in, std::ostream& out,
                   RequestHandler handler) {
  context.answers_lost = [&out] { return answersLost(out); };
  std::string line;
  for (;;) {
    const LineRead read = readLine(in, line);
    if (read == LineRead::end) break;
    if (read == LineRead::too_large) {
      writeError(out, "null", -32603, kOutOfMemory);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    try {
      serveLine(context, std::move(line), out, handler);
    } catch (const std::bad_alloc&) {
      // Out of memory before the request's id was known.
      writeError(out, "null", -32603, kOutOfMemory);
    }
  }
  context.answers_lost = nullptr;  // `out` is the caller's, gone after this
}

}  // namespace server
