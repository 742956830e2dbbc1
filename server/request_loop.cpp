#include "server/request_loop.h"

#include <exception>
#include <string>

#include "server/json_output.h"
#include "tools/arguments.h"

namespace server {

void serveRequests(tools::ServerContext& context, std::istream& in, std::ostream& out,
                   RequestHandler handler) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;

    ParsedRequest request = parseRequestLine(line);
    if (!request.ok) {
      writeError(out, "null", -32700, request.message);
      continue;
    }
    // An unexpected failure answers its own request and leaves the server serving.
    try {
      handler(context, request, out);
    } catch (const std::exception& error) {
      writeError(out, echoId(tools::member(request.root(), "id")), -32603, error.what());
    }
  }
}

}  // namespace server
