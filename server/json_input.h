// Request lines read as JSON with OpenCV's file storage, and the id echoed back.
// The readers of a request's values live in tools/arguments.h.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>
#include <vector>

namespace server {

struct ParsedRequest {
  bool ok = false;
  cv::FileStorage document;  // open while ok; nodes handed out are views into it
  std::string message;       // why the line is not JSON, when not ok
  // Strings the reader cannot carry (too long, or holding U+0000) and any string
  // that equals the marker of a literal (bridge/json_literals.h), in the order they
  // were taken out of the line; the document holds a marker for each
  // (bridge/json_long_strings.h).
  std::vector<std::string> long_strings;

  cv::FileNode root() const { return document.root(); }
};

// Opens `line` as a JSON document (prepared as bridge/reader_text/reader_text.h
// says). Throws std::bad_alloc when memory runs out, which is no fault of the line.
// The line is taken by value: a caller that moves it in saves a copy of it.
ParsedRequest parseRequestLine(std::string line);

// The request's "id" echoed as tools::echoId does, a string too long for the reader
// included.
std::string echoRequestId(const ParsedRequest& request);

// Whether the request has an "id" member, null included: JSON-RPC answers a
// request whose id is null, and only one without an id is a notification.
bool hasId(const ParsedRequest& request);

// `text` as read from the request, with a string that the reader could not carry
// given back in full (for the method and tool names that an answer quotes).
std::string fullText(const ParsedRequest& request, const std::string& text);

}  // namespace server
