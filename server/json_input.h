// Request lines read as JSON with OpenCV's file storage, and the readers through
// which handlers take values out of a request. Readers never fail: a node that is
// absent, or of the wrong kind, gives the default.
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

// The member `key` of `node`, or an absent node when `node` is not an object.
cv::FileNode member(const cv::FileNode& node, const char* key);

// JSON text to echo after "id": null, a string literal, or a number.
std::string echoId(const cv::FileNode& node);

// true for the literal true, a non-zero number, or exactly "true" or "1".
bool readBool(const cv::FileNode& node);

// The node's number when it is a finite number; otherwise `fallback`.
double readNumber(const cv::FileNode& node, double fallback);

// The node's text when it is a string; otherwise empty.
std::string readString(const cv::FileNode& node);

}  // namespace server
