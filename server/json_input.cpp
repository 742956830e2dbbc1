#include "server/json_input.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bridge/json_escape.h"
#include "bridge/json_text.h"
#include "tools/arguments.h"

namespace server {

ParsedRequest parseRequestLine(const std::string& line) {
  ParsedRequest request;
  std::string text = line;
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
  try {
    request.document.open(
        text, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON, "");
    if (request.document.isOpened() && !request.document.root(0).empty()) {
      request.ok = true;
      return request;
    }
    request.message = "JSON 无效";
  } catch (const std::exception& error) {
    request.message = error.what();
  }
  request.document.release();
  return request;
}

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

}  // namespace

std::string echoId(const cv::FileNode& node) {
  if (node.isString()) return "\"" + bridge::escapeJsonString(tools::readString(node)) + "\"";
  if (node.isInt()) return std::to_string(static_cast<int>(node));
  if (node.isReal()) {
    const double value = static_cast<double>(node);
    if (std::isfinite(value)) return numberText(value);
  }
  return "null";
}

}  // namespace server
