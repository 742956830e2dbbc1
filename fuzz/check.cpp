/*
 * Reports a failed expectation on stderr and aborts the process. The JSON checks lean on that: a
 * parsed value passes through successive requirements, and since a failed one never returns, later
 * lines can rely on the earlier ones.
 */
#include "fuzz/check.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void fail(const std::string& what, const std::string& detail) {
  constexpr size_t kShown = 600;
  std::fprintf(stderr, "broken invariant: %s\n", what.c_str());
  if (!detail.empty()) {
    std::fprintf(stderr, "  %s%s\n", detail.substr(0, kShown).c_str(),
                 detail.size() > kShown ? " ..." : "");
  }
  std::abort();
}

nlohmann::json requireJson(const std::string& text, const char* what) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    // No return is needed after this, because fail does not come back.
    fail(what, std::string(error.what()) + "\n  in: " + text);
  }
}

nlohmann::json requireResponse(const std::string& line) {
  const nlohmann::json response = requireJson(line, "a response line is one valid UTF-8 JSON text");
  // Must precede the lookups below, since value() throws on anything but an object.
  require(response.is_object(), "a response is an object", line);
  require(response.value("jsonrpc", "") == "2.0", "a response says jsonrpc 2.0", line);
  require(response.contains("id"), "a response has an id", line);
  // Unequal booleans mean exactly one member is present; both or neither fails.
  require(response.contains("result") != response.contains("error"),
          "a response has a result or an error", line);
  if (response.contains("error")) {
    const nlohmann::json& error = response["error"];
    // The contains tests come first because operator[] on a const object requires the key to
    // exist.
    require(error.is_object() && error.contains("code") && error["code"].is_number_integer() &&
                error.contains("message") && error["message"].is_string(),
            "an error has an integer code and a message", line);
  } else {
    require(response["result"].is_object(), "a result is an object", line);
  }
  return response;
}

}  // namespace fuzz
