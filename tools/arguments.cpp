#include "tools/arguments.h"

#include <cmath>

#include "bridge/directory_node.h"

namespace tools {

cv::FileNode member(const cv::FileNode& node, const char* key) { return bridge::member(node, key); }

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

}  // namespace tools
