// Request lines read as JSON with OpenCV's file storage, and the readers through
// which handlers take values out of a request. Readers never fail: a node that is
// absent, or of the wrong kind, gives the default.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>
#include <vector>

namespace server {

struct ParsedRequest {
  bool ok = false;
  cv::FileStorage document;  // open while ok; nodes handed out are views into it
  std::string message;       // why the line is not JSON, when not ok
  // Strings too long for the reader (and any string that equals the marker of a
  // literal true or false, bridge/json_booleans.h), in the order they were taken
  // out of the line; the document holds a marker for each
  // (bridge/json_long_strings.h).
  std::vector<std::string> long_strings;

  cv::FileNode root() const { return document.root(); }
};

// Opens `line` as a JSON document (prepared as bridge/json_text.h says). Throws
// std::bad_alloc when memory runs out, which is no fault of the line.
// The line is taken by value: a caller that moves it in saves a copy of it.
ParsedRequest parseRequestLine(std::string line);

// The member `key` of `node`, or an absent node when `node` is not an object.
cv::FileNode member(const cv::FileNode& node, const char* key);

// JSON text to echo after "id": null, a string literal, or a number (1 and 0 for
// the literals true and false).
std::string echoId(const cv::FileNode& node);

// The request's "id" echoed as echoId does, a string too long for the reader
// included.
std::string echoRequestId(const ParsedRequest& request);

// `text` as read from the request, with a string too long for the reader given
// back in full (for the method and tool names that an answer quotes).
std::string fullText(const ParsedRequest& request, const std::string& text);

// Whether readString gave the marker of a string too long for the reader: an
// argument that a tool must refuse, never take as empty or absent.
bool isTooLong(const std::string& text);

// Whether the node is the literal true or false. The other readers take them as
// OpenCV's reader always did: readBool as themselves, readNumber as 1 and 0,
// readString as no string; an argument that must be a number refuses them.
bool isJsonBoolean(const cv::FileNode& node);

// true for the literal true, a non-zero number, or exactly "true" or "1".
bool readBool(const cv::FileNode& node);

// The node's number when it is a finite number; otherwise `fallback`.
double readNumber(const cv::FileNode& node, double fallback);

// The node's text when it is a string; otherwise empty.
std::string readString(const cv::FileNode& node);

}  // namespace server
