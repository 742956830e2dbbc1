// Kind-checked reads of directory nodes.
#include "bridge/directory_node.h"

#include <cmath>
#include <limits>

#include "bridge/json_compat.h"

namespace bridge {

cv::FileNode member(const cv::FileNode& object, const char* key) {
  return object.isMap() ? object[key] : cv::FileNode();
}

void membersOf(const cv::FileNode& object, const char* const* keys, size_t count,
               cv::FileNode* nodes) {
  // Clears every output first, so a missing key or an object of the wrong kind never leaves the
  // caller's old node behind.
  for (size_t i = 0; i < count; ++i) nodes[i] = cv::FileNode();
  if (!object.isMap()) return;
  uint32_t found = 0;
  // One bit per key, so 3 keys give binary 111. Shifting a 32-bit value by 32 is undefined, hence
  // the separate case for a full mask.
  const uint32_t all = count >= 32 ? ~uint32_t{0} : (uint32_t{1} << count) - 1;
  for (const cv::FileNode& entry : object) {
    const std::string name = entry.name();
    for (size_t i = 0; i < count; ++i) {
      // The reader keeps duplicate members; a lookup finds the first of them.
      if ((found >> i & 1) == 0 && name == keys[i]) {
        nodes[i] = entry;
        found |= uint32_t{1} << i;
        break;
      }
    }
    if (found == all) break;
  }
}

std::string textOf(const cv::FileNode& node) {
  std::string text;
  if (node.isString()) cv::read(node, text, std::string());
  return text;
}

std::string directoryTextOf(const cv::FileNode& node) {
  std::string text = textOf(node);
  // Takes off one byte only: a value that itself began with the prefix was given a second one, and
  // keeps its own.
  if (!text.empty() && text[0] == kCarriedStringPrefix) text.erase(0, 1);
  return text;
}

int32_t integerOf(const cv::FileNode& node) {
  int value = 0;
  if (node.isInt()) {
    cv::read(node, value, 0);
  } else if (node.isReal()) {
    // OpenCV's own rounding is undefined outside the int range; hold it there.
    const double real = realOf(node);
    // NaN compares false with both limits, so it has to be caught before them or it would reach
    // cv::read.
    if (std::isnan(real)) return 0;
    if (real <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    // For example, 3e9 becomes 2147483647 here.
    if (real >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    cv::read(node, value, 0);
  }
  return value;
}

double realOf(const cv::FileNode& node) {
  double value = 0;
  if (node.isInt() || node.isReal()) cv::read(node, value, 0.0);
  return value;
}

}  // namespace bridge
