#include "server/json_input.h"

#include <exception>
#include <new>
#include <opencv2/core.hpp>

#include "bridge/json_escape.h"
#include "bridge/reader_text/document_readers.h"
#include "bridge/reader_text/reader_text.h"
#include "server/read_keys.h"
#include "tools/arguments.h"

namespace server {

ParsedRequest parseRequestLine(std::string text) {
  namespace reader_text = bridge::reader_text;
  ParsedRequest request;
  // Room for the line feed the preparation puts after the line.
  text.reserve(text.size() + 1);
  switch (reader_text::prepareReaderText(&text, reader_text::JsonSource::request_line,
                                         &keysTheServerReads(), &request.taken_out)) {
    case reader_text::JsonTextCheck::ok:
      break;
    case reader_text::JsonTextCheck::not_json:
      request.message = "JSON 无效";
      return request;
    case reader_text::JsonTextCheck::too_deep:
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
  bool literal = false;
  if (id.isString() && !bridge::reader_text::booleanOf(id, &literal)) {
    return "\"" + bridge::escapeJsonString(fullText(request, id)) + "\"";
  }
  return tools::echoId(id);
}

bool hasId(const ParsedRequest& request) {
  // A null member reads as absent; an id of null is still an id.
  const cv::FileNode id = tools::member(request.root(), "id");
  return (!id.empty() && !id.isNone()) || tools::memberIsNull(request.root(), "id");
}

std::string fullText(const ParsedRequest& request, const cv::FileNode& node) {
  return bridge::reader_text::fullStringOf(node, request.taken_out);
}

}  // namespace server
