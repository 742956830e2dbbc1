#include "tools/arguments.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bridge/directory_node.h"
#include "bridge/json_escape.h"
#include "bridge/json_literals.h"
#include "bridge/json_long_strings.h"

namespace tools {

cv::FileNode member(const cv::FileNode& node, const char* key) {
  const cv::FileNode found = bridge::member(node, key);
  return found.isString() && bridge::isNullMarker(bridge::textOf(found)) ? cv::FileNode() : found;
}

bool isGivenAsNull(const cv::FileNode& node, const char* key) {
  const cv::FileNode found = bridge::member(node, key);
  return found.isString() && bridge::isNullMarker(bridge::textOf(found));
}

bool isTooLong(const std::string& text) {
  size_t index = 0;
  return bridge::isLongStringMarker(text, &index);
}

bool isUncarried(const std::string& text) {
  size_t index = 0;
  return bridge::isUncarriedStringMarker(text, &index);
}

namespace {

// Whether `node` holds the literal true or false; *value then holds which.
bool booleanOf(const cv::FileNode& node, bool* value) {
  return node.isString() && bridge::isBooleanMarker(bridge::textOf(node), value);
}

}  // namespace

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
  if (isJsonBoolean(node)) return std::string();
  std::string text = bridge::textOf(node);
  return bridge::isNullMarker(text) ? std::string() : text;
}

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

std::string echoId(const cv::FileNode& node) {
  bool literal = false;
  // Echoed as the number the reader always made of it.
  if (booleanOf(node, &literal)) return literal ? "1" : "0";
  if (node.isString() && bridge::isNullMarker(bridge::textOf(node))) return "null";
  if (node.isString()) return "\"" + bridge::escapeJsonString(readString(node)) + "\"";
  if (node.isInt()) return std::to_string(static_cast<int>(node));
  if (node.isReal()) {
    const double value = static_cast<double>(node);
    if (std::isfinite(value)) return numberText(value);
  }
  return "null";
}

}  // namespace tools
