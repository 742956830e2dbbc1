// Request lines read as JSON with OpenCV's file storage, and the id echoed back.
// The readers of a request's values live in tools/arguments.h.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>

namespace server {

struct ParsedRequest {
  bool ok = false;
  cv::FileStorage document;  // open while ok; nodes handed out are views into it
  std::string message;       // why the line is not JSON, when not ok

  cv::FileNode root() const { return document.root(); }
};

// Opens `line` as a JSON document (prepared as bridge/json_text.h says).
ParsedRequest parseRequestLine(const std::string& line);

// JSON text to echo after "id": null, a string literal, or a number.
std::string echoId(const cv::FileNode& node);

}  // namespace server
