// What every harness asserts, and how a broken invariant is reported: the input
// is kept by aborting, which libFuzzer and the corpus replay both notice.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace fuzz {

// Prints `what` and `detail` (shortened) and aborts.
[[noreturn]] void fail(const std::string& what, const std::string& detail = "");

inline void require(bool condition, const char* what, const std::string& detail = "") {
  if (!condition) fail(what, detail);
}

// `text` read by a strict JSON parser, which also refuses invalid UTF-8; fails
// with `what` when it is anything but one JSON value.
nlohmann::json requireJson(const std::string& text, const char* what);

// One response line: a JSON-RPC 2.0 object with an id and exactly one of
// "result" and "error", the error with an integer code and a text message.
nlohmann::json requireResponse(const std::string& line);

}  // namespace fuzz
