// Request lines read as JSON with OpenCV's file storage, and the id echoed back.
// The readers of a request's values live in tools/arguments.h.
#pragma once

#include <memory>
#include <opencv2/core/persistence.hpp>
#include <string>
#include <vector>

namespace server {

// Gives a request's reader back for the next line when it may be used again (see
// json_input.cpp), and deletes it otherwise.
struct ReaderReturn {
  bool reusable = false;
  void operator()(cv::FileStorage* reader) const;
};

struct ParsedRequest {
  bool ok = false;
  // Open while ok; nodes handed out are views into it. The storage stays where it
  // is when the request is moved, so the nodes stay good.
  std::unique_ptr<cv::FileStorage, ReaderReturn> document;
  std::string message;  // why the line is not JSON, when not ok
  // The strings the reader could not carry (too long, holding U+0000, beginning
  // with U+0001 or "$base64$"), taken out of the line before it was read
  // (bridge/reader_text/reader_text.h); fullText gives them back.
  std::vector<std::string> taken_out;
  // The request's own members, looked up once when it was read: the first of each
  // name, a null member reading as absent (`id_is_null` tells an id of null).
  cv::FileNode id;
  cv::FileNode method;
  cv::FileNode params;
  // Of params, looked up with them: "name", "arguments" and "_meta".
  cv::FileNode name;
  cv::FileNode arguments;
  cv::FileNode meta;
  bool id_is_null = false;
  std::string id_echo = "null";  // the id as an answer echoes it (echoRequestId)

  cv::FileNode root() const { return document ? document->root() : cv::FileNode(); }
};

// Opens `line` as a JSON document, prepared for the reader in one pass. Throws
// std::bad_alloc when memory runs out, which is no fault of the line.
// The line is taken by value: a caller that moves it in saves a copy of it.
ParsedRequest parseRequestLine(std::string line);

// The same, preparing *line in place: it is left as the reader got it, and its
// room stays with the caller for the next line.
ParsedRequest parseRequestLine(std::string* line);

// `node` of the request echoed as tools::echoId does, a string too long for the
// reader included (an id, or the id a cancellation names).
std::string echoNode(const ParsedRequest& request, const cv::FileNode& node);

// The request's "id" echoed so, as it was when the line was read.
const std::string& echoRequestId(const ParsedRequest& request);

// Whether the request has an "id" member, null included: JSON-RPC answers a
// request whose id is null, and only one without an id is a notification.
bool hasId(const ParsedRequest& request);

// The string `node` of the request in full, a string that the reader could not
// carry included (for the method and tool names that an answer quotes); empty for
// any node that is no string.
std::string fullText(const ParsedRequest& request, const cv::FileNode& node);

}  // namespace server
