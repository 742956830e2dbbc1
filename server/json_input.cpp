#include "server/json_input.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <opencv2/core.hpp>

#include "bridge/directory_node.h"
#include "bridge/json_booleans.h"
#include "bridge/json_long_strings.h"
#include "bridge/json_text.h"
#include "server/json_output.h"

namespace server {

ParsedRequest parseRequestLine(std::string text) {
  ParsedRequest request;
  switch (bridge::prepareJsonText(&text)) {
    case bridge::JsonTextCheck::ok:
      break;
    case bridge::JsonTextCheck::not_json:
      request.message = "JSON 无效";
      return request;
    case bridge::JsonTextCheck::too_deep:
      request.message = "JSON 嵌套过深";
      return request;
  }
  // The reader refuses a whole line for one long string: such strings are taken
  // out so that the request is answered, and its tool refuses them.
  bridge::takeOutLongStrings(&text, &request.long_strings);
  // The reader reads true and false as 1 and 0; marked, they stay apart from numbers.
  bridge::markBooleans(&text, &request.long_strings);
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

cv::FileNode member(const cv::FileNode& node, const char* key) { return bridge::member(node, key); }

namespace {

// Decimal text that reads back as exactly `value`; integral values in full.
std::string numberText(double value) {
  char buffer[512];
  if (value == std::floor(value) && std::fabs(value) < 1e300) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
  }
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

// Whether `node` holds the literal true or false; *value then holds which.
bool booleanOf(const cv::FileNode& node, bool* value) {
  return node.isString() && bridge::isBooleanMarker(bridge::textOf(node), value);
}

}  // namespace

std::string echoId(const cv::FileNode& node) {
  bool literal = false;
  // Echoed as the number the reader always made of it.
  if (booleanOf(node, &literal)) return literal ? "1" : "0";
  if (node.isString()) return "\"" + escapeJsonString(readString(node)) + "\"";
  if (node.isInt()) return std::to_string(static_cast<int>(node));
  if (node.isReal()) {
    const double value = static_cast<double>(node);
    if (std::isfinite(value)) return numberText(value);
  }
  return "null";
}

std::string echoRequestId(const ParsedRequest& request) {
  const cv::FileNode id = member(request.root(), "id");
  if (id.isString() && !isJsonBoolean(id)) {
    const std::string text = fullText(request, readString(id));
    return "\"" + escapeJsonString(text) + "\"";
  }
  return echoId(id);
}

std::string fullText(const ParsedRequest& request, const std::string& text) {
  size_t index = 0;
  if (bridge::isLongStringMarker(text, &index) && index < request.long_strings.size()) {
    return request.long_strings[index];
  }
  return text;
}

bool isTooLong(const std::string& text) {
  size_t index = 0;
  return bridge::isLongStringMarker(text, &index);
}

bool isJsonBoolean(const cv::FileNode& node) {
  bool literal = false;
  return booleanOf(node, &literal);
}

bool readBool(const cv::FileNode& node) {
  bool literal = false;
  if (booleanOf(node, &literal)) return literal;
  if (node.isString()) {
    const std::string text = readString(node);
    return text == "true" || text == "1";
  }
  return (node.isInt() || node.isReal()) && bridge::integerOf(node) != 0;
}

double readNumber(const cv::FileNode& node, double fallback) {
  bool literal = false;
  if (booleanOf(node, &literal)) return literal ? 1 : 0;
  if (!node.isInt() && !node.isReal()) return fallback;
  const double value = bridge::realOf(node);
  return std::isfinite(value) ? value : fallback;
}

std::string readString(const cv::FileNode& node) {
  return isJsonBoolean(node) ? std::string() : bridge::textOf(node);
}

}  // namespace server
