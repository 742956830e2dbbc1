/*
 * Turns nodes of a parsed request into plain values, and values back into JSON text. The readers
 * for booleans and numbers, and echoId(), test for the literals true and false before looking at
 * the node's kind, so that a literal is not handled as an ordinary number.
 */
#include "tools/arguments.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bridge/json_escape.h"

namespace tools {

namespace {

// Whether `node` holds the literal true or false; *value then holds which.
bool booleanOf(const cv::FileNode& node, bool* value) {
  return bridge::reader_text::booleanOf(node, value);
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
    // The match is exact: "TRUE" and "yes" both read as false.
    return text == "true" || text == "1";
  }
  return (node.isInt() || node.isReal()) && bridge::reader_text::integerOf(node) != 0;
}

double readNumber(const cv::FileNode& node, double fallback) {
  bool literal = false;
  if (booleanOf(node, &literal)) return literal ? 1 : 0;
  if (!node.isInt() && !node.isReal()) return fallback;
  const double value = bridge::reader_text::realOf(node);
  return std::isfinite(value) ? value : fallback;
}

StringValue readText(const cv::FileNode& node) { return bridge::reader_text::stringOf(node); }

std::string readString(const cv::FileNode& node) { return readText(node).text; }

// Decimal text that reads back as exactly `value`; integral values in full.
std::string numberText(double value) {
  char buffer[512];
  // Below 1e300 an integral value has at most 300 digits, which fit the buffer with a sign; larger
  // ones take the exponent form below.
  if (value == std::floor(value) && std::fabs(value) < 1e300) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
  }
  // Stops at the shortest precision that survives the round trip: 0.1 needs 15, while 0.1 + 0.2
  // needs 17, which suffices for any finite double.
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
  if (bridge::reader_text::isNull(node)) return "null";
  if (node.isString()) return "\"" + bridge::escapeJsonString(readString(node)) + "\"";
  if (node.isInt()) return std::to_string(static_cast<int>(node));
  if (node.isReal()) {
    const double value = static_cast<double>(node);
    // JSON has no infinity or NaN, so such a value falls through to null.
    if (std::isfinite(value)) return numberText(value);
  }
  return "null";
}

}  // namespace tools
