#include "server/json_input.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <opencv2/core.hpp>

#include "bridge/directory_node.h"
#include "bridge/json_escape.h"
#include "bridge/json_long_strings.h"
#include "bridge/reader_text/reader_text.h"
#include "server/read_keys.h"
#include "tools/arguments.h"

namespace server {

ParsedRequest parseRequestLine(std::string text) {
  ParsedRequest request;
  // One pass makes the line readable: strings the reader cannot carry (too long,
  // with U+0000, beginning with "$base64$") are taken out so that the request is
  // answered and its tool refuses them; true, false and null are marked so that
  // they stay apart from numbers and null reaches the readers.
  switch (bridge::reader_text::prepareReaderText(&text, bridge::JsonSource::request_line,
                                                 &keysTheServerReads(), &request.long_strings)) {
    case bridge::JsonTextCheck::ok:
      break;
    case bridge::JsonTextCheck::not_json:
      request.message = "JSON 无效";
      return request;
    case bridge::JsonTextCheck::too_deep:
      request.message = "JSON 嵌套过深";
      return request;
  }
  try {
    request.document.open(
        text, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON, "");
    if (request.document.isOpened() && !request.document.root(0).empty()) {
      request.ok = true;
      return request;
    }
    request.message = "JSON 无效";
  } catch (const std::bad_alloc&) {
    throw;  // not the line's fault: the request loop answers it
  } catch (const cv::Exception& error) {
    if (error.code == cv::Error::StsNoMem) throw std::bad_alloc();
    request.message = error.what();
  } catch (const std::exception& error) {
    request.message = error.what();
  }
  request.document.release();
  return request;
}

std::string echoRequestId(const ParsedRequest& request) {
  const cv::FileNode id = tools::member(request.root(), "id");
  if (id.isString() && !tools::isJsonBoolean(id)) {
    const std::string text = fullText(request, tools::readString(id));
    return "\"" + bridge::escapeJsonString(text) + "\"";
  }
  return tools::echoId(id);
}

bool hasId(const ParsedRequest& request) {
  // tools::member reads a null member as absent; an id of null is still an id.
  const cv::FileNode id = bridge::member(request.root(), "id");
  return !id.empty() && !id.isNone();
}

std::string fullText(const ParsedRequest& request, const std::string& text) {
  size_t index = 0;
  if (bridge::isTakenOutMarker(text, &index) && index < request.long_strings.size()) {
    return request.long_strings[index];
  }
  return text;
}

}  // namespace server
