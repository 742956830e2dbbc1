#include "server/json_input.h"

#include <exception>
#include <iterator>
#include <new>
#include <opencv2/core.hpp>

#include "bridge/json_escape.h"
#include "bridge/reader_text/document_readers.h"
#include "bridge/reader_text/reader_text.h"
#include "server/read_keys.h"
#include "tools/arguments.h"

namespace server {
namespace {

// OpenCV's reader builds its whole state (node space, key table, buffers) for
// each storage object and frees it with the object: a released storage opens the
// next line for a quarter less. A storage is kept only after it read a short line
// without failing, so that no storage is kept half way through a failure and the
// kept ones hold little memory.
constexpr size_t kReusableLineSize = 64 * 1024;
constexpr size_t kKeptReaders = 4;  // lines read while another is served: a few
thread_local std::vector<std::unique_ptr<cv::FileStorage>> kept_readers;

std::unique_ptr<cv::FileStorage, ReaderReturn> takeReader() {
  if (kept_readers.empty()) {
    return std::unique_ptr<cv::FileStorage, ReaderReturn>(new cv::FileStorage());
  }
  std::unique_ptr<cv::FileStorage, ReaderReturn> reader(kept_readers.back().release());
  kept_readers.pop_back();
  return reader;
}

// One walk over the request's members finds what every request is asked for.
void readOwnMembers(ParsedRequest* request) {
  namespace reader_text = bridge::reader_text;
  constexpr const char* kKeys[] = {"id", "method", "params"};
  cv::FileNode found[std::size(kKeys)];
  reader_text::membersOf(request->root(), kKeys, std::size(kKeys), found);
  request->id_is_null = reader_text::isNull(found[0]);
  cv::FileNode* own[] = {&request->id, &request->method, &request->params};
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    if (!reader_text::isNull(found[i])) *own[i] = found[i];
  }
  request->id_echo = echoNode(*request, request->id);

  // And the members of params that calls and the current revision read.
  if (!request->params.isMap()) return;
  constexpr const char* kParamsKeys[] = {"name", "arguments", "_meta"};
  cv::FileNode found_in_params[std::size(kParamsKeys)];
  reader_text::membersOf(request->params, kParamsKeys, std::size(kParamsKeys), found_in_params);
  cv::FileNode* params_own[] = {&request->name, &request->arguments, &request->meta};
  for (size_t i = 0; i < std::size(kParamsKeys); ++i) {
    if (!reader_text::isNull(found_in_params[i])) *params_own[i] = found_in_params[i];
  }
}

}  // namespace

ParsedRequest parseRequestLine(std::string line) { return parseRequestLine(&line); }

ParsedRequest parseRequestLine(std::string* line) {
  namespace reader_text = bridge::reader_text;
  std::string& text = *line;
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
    request.document = takeReader();
    request.document->open(
        text, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON, "");
    if (request.document->isOpened() && !request.document->root(0).empty()) {
      request.ok = true;
      request.document.get_deleter().reusable = text.size() <= kReusableLineSize;
      readOwnMembers(&request);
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
  request.document.reset();
  return request;
}

void ReaderReturn::operator()(cv::FileStorage* reader) const {
  std::unique_ptr<cv::FileStorage> owned(reader);
  if (!reusable || kept_readers.size() >= kKeptReaders) return;
  try {
    owned->release();
    kept_readers.push_back(std::move(owned));
  } catch (...) {
    // Not kept: `owned` deletes it.
  }
}

std::string echoNode(const ParsedRequest& request, const cv::FileNode& node) {
  bool literal = false;
  if (node.isString() && !bridge::reader_text::booleanOf(node, &literal)) {
    return "\"" + bridge::escapeJsonString(fullText(request, node)) + "\"";
  }
  return tools::echoId(node);
}

const std::string& echoRequestId(const ParsedRequest& request) { return request.id_echo; }

bool hasId(const ParsedRequest& request) {
  // A null member reads as absent; an id of null is still an id.
  return (!request.id.empty() && !request.id.isNone()) || request.id_is_null;
}

std::string fullText(const ParsedRequest& request, const cv::FileNode& node) {
  return bridge::reader_text::fullStringOf(node, request.taken_out);
}

}  // namespace server
