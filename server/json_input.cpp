#include "server/json_input.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bridge/directory_node.h"
#include "bridge/json_text.h"
#include "server/json_output.h"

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

}  // namespace

std::string echoId(const cv::FileNode& node) {
  if (node.isString()) return "\"" + escapeJsonString(readString(node)) + "\"";
  if (node.isInt()) return std::to_string(static_cast<int>(node));
  if (node.isReal()) {
    const double value = static_cast<double>(node);
    if (std::isfinite(value)) return numberText(value);
  }
  return "null";
}

bool readBool(const cv::FileNode& node) {
  if (node.isString()) {
    const std::string text = readString(node);
    return text == "true" || text == "1";
  }
  // The literals true and false arrive as the integers 1 and 0.
  return (node.isInt() || node.isReal()) && bridge::integerOf(node) != 0;
}

double readNumber(const cv::FileNode& node, double fallback) {
  if (!node.isInt() && !node.isReal()) return fallback;
  const double value = bridge::realOf(node);
  return std::isfinite(value) ? value : fallback;
}

std::string readString(const cv::FileNode& node) { return bridge::textOf(node); }

}  // namespace server
