/*
 * Cuts fuzz input into lines, serves each one through the request loop over string streams and
 * judges what comes out. checkLine splits the output into responses, then lets a second, strict
 * JSON parse of the same line decide which rules apply: silence, a null id or the request's own
 * id. Lines share the caller's context, so what one leaves there is still present for the next.
 */
#include "fuzz/request_lines.h"

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "server/request_loop.h"

namespace fuzz {
namespace {

using nlohmann::json;

// The request as a strict parser reads it, discarded when it is not JSON. A
// request whose top-level keys repeat is discarded too: which one counts is not
// defined for JSON.
json strictRequest(const std::string& line) {
  // A key that cannot be inserted twice marks a repeat: {"id":1,"id":2} is discarded, while
  // {"a":{"id":1},"id":2} is kept because the inner key lies at depth 2.
  std::set<std::string> keys;
  bool repeated = false;
  const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event,
                                                json& parsed) {
    if (event == json::parse_event_t::key && depth == 1) {
      repeated = repeated || !keys.insert(parsed.get<std::string>()).second;
    }
    // The callback only watches. Returning false would drop the member from the parsed request.
    return true;
  };
  // The last argument turns a syntax error into a discarded value instead of an exception.
  json request = json::parse(line, note_keys, false);
  if (repeated) return json(json::value_t::discarded);
  return request;
}

// The answer echoes the id: strings and integers exactly (integers as far as a
// double holds them), other numbers as numbers.
void requireSameId(const json& asked, const json& answered, const std::string& line) {
  // An integer past this limit, such as 9007199254740994, falls through to the weaker rule that
  // the answer is some number. Ids that are booleans, arrays or objects match no branch and are
  // not compared.
  constexpr double kExactInteger = 9007199254740992.0;  // 2^53
  if (asked.is_string()) {
    require(answered == asked, "a string id is echoed unchanged", line);
  } else if (asked.is_number_integer() && std::fabs(asked.get<double>()) <= kExactInteger) {
    require(answered.is_number() && answered.get<double>() == asked.get<double>(),
            "an integer id is echoed unchanged", line);
  } else if (asked.is_number() && std::isfinite(asked.get<double>())) {
    require(answered.is_number(), "a number id is echoed as a number", line);
  } else if (asked.is_null()) {
    require(answered.is_null(), "a null id is echoed as null", line);
  }
}

void checkLine(tools::ServerContext& context, const std::string& line) {
  // The stream holds this one line and then ends, which lets the loop return.
  std::istringstream in(line + "\n");
  std::ostringstream out;
  server::serveRequests(context, in, out);
  const std::string output = out.str();

  std::vector<std::string> responses;
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = output.find('\n', start);
    require(end != std::string::npos, "every response line ends with a line feed", output);
    responses.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  require(responses.size() <= 1, "one request line gets at most one response line", output);
  json answer;
  if (!responses.empty()) answer = requireResponse(responses.front());

  std::string request_text = line;
  // One carriage return belongs to the line ending, so a line holding only "\r" counts as empty.
  if (!request_text.empty() && request_text.back() == '\r') request_text.pop_back();
  if (request_text.empty()) {
    require(responses.empty(), "an empty line is not answered", output);
    return;
  }
  const json request = strictRequest(request_text);
  // Where the strict parser finds no usable object, only the checks on the response itself apply.
  if (request.is_discarded() || !request.is_object()) return;
  // The request is const, so a key must be known to exist before operator[] may read it.
  const bool has_method = request.contains("method") && request["method"].is_string() &&
                          !request["method"].get<std::string>().empty();
  // Without an id, {"method":"x"} must stay silent, but {} may be answered, provided the id is
  // null.
  if (!request.contains("id")) {
    if (has_method) require(responses.empty(), "a notification is not answered", line);
    if (!responses.empty()) require(answer["id"].is_null(), "no id is answered as null", line);
    return;
  }
  // The client's notice that initialisation is done is never answered, even when
  // a client gives it an id.
  if (request.value("method", json()) == "notifications/initialized") {
    if (!responses.empty()) requireSameId(request["id"], answer["id"], line);
    return;
  }
  require(responses.size() == 1, "a request with an id is answered", line);
  requireSameId(request["id"], answer["id"], "answered: " + responses.front() + "\n  to: " + line);
}

}  // namespace

void checkRequestLines(tools::ServerContext& context, const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < input.size()) {
    // "a\n\nb" gives "a", an empty line and "b"; a final line feed adds no further empty line.
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    checkLine(context, input.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace fuzz
