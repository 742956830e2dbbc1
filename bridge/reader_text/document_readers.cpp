/*
 * Turns nodes of a parsed document into plain values, giving an empty or zero result instead of
 * failing when a node is missing or of another kind. Lookups yield nodes, and the value readers
 * then check the kind before they call cv::read. Booleans, nulls and strings taken out of a
 * request line arrive as marker strings, so the string readers test for markers before handing
 * text on. Directory strings go through a separate reader that only strips the carrying prefix. No
 * state is kept between calls.
 */
#include "bridge/reader_text/document_readers.h"

#include <cmath>
#include <limits>

#include "bridge/reader_text/markers.h"
#include "bridge/reader_text/reader_text.h"

namespace bridge::reader_text {

namespace {

// The member as the reader holds it, a null's stand-in included.
cv::FileNode rawMember(const cv::FileNode& object, const char* key) {
  return object.isMap() ? object[key] : cv::FileNode();
}

// Which string the stand-in at `text` stands for, when it is one.
bool takenOut(const std::string& text, size_t* index, StringProblem* problem) {
  // `index` and `problem` are meaningful only when this returns true.
  if (isLongStringMarker(text, index)) {
    *problem = StringProblem::too_long;
    return true;
  }
  if (isUncarriedStringMarker(text, index)) {
    *problem = StringProblem::uncarried;
    return true;
  }
  return false;
}

}  // namespace

cv::FileNode member(const cv::FileNode& object, const char* key) {
  const cv::FileNode found = rawMember(object, key);
  return isNull(found) ? cv::FileNode() : found;
}

bool memberIsNull(const cv::FileNode& object, const char* key) {
  return isNull(rawMember(object, key));
}

void membersOf(const cv::FileNode& object, const char* const* keys, size_t count,
               cv::FileNode* nodes) {
  // Cleared before the kind check, so an array used for an earlier object keeps no stale nodes.
  for (size_t i = 0; i < count; ++i) nodes[i] = cv::FileNode();
  if (!object.isMap()) return;
  uint32_t found = 0;
  // One bit per key: three keys give binary 111. Shifting a 32-bit value by 32 is undefined, hence
  // the separate case.
  const uint32_t all = count >= 32 ? ~uint32_t{0} : (uint32_t{1} << count) - 1;
  for (const cv::FileNode& entry : object) {
    const std::string name = entry.name();
    for (size_t i = 0; i < count; ++i) {
      // The reader keeps duplicate members; a lookup finds the first of them.
      if ((found >> i & 1) == 0 && name == keys[i]) {
        nodes[i] = entry;
        found |= uint32_t{1} << i;
        // One entry fills one slot, so the names in `keys` must differ.
        break;
      }
    }
    // All keys are found, so the remaining entries need no look.
    if (found == all) break;
  }
}

bool booleanOf(const cv::FileNode& node, bool* value) {
  return node.isString() && isBooleanMarker(textOf(node), value);
}

bool isNull(const cv::FileNode& node) { return node.isString() && isNullMarker(textOf(node)); }

StringValue stringOf(const cv::FileNode& node) {
  StringValue value;
  if (!node.isString()) return value;
  value.text = textOf(node);
  if (!mayBeMarker(value.text)) return value;
  bool literal = false;
  size_t index = 0;
  // Only takenOut sets a problem, so a literal leaves empty text with problem none, just as an
  // empty string does.
  if (isBooleanMarker(value.text, &literal) || isNullMarker(value.text) ||
      takenOut(value.text, &index, &value.problem)) {
    value.text.clear();
  }
  return value;
}

std::string fullStringOf(const cv::FileNode& node, const std::vector<std::string>& taken_out) {
  if (!node.isString()) return std::string();
  std::string text = textOf(node);
  if (!mayBeMarker(text)) return text;
  bool literal = false;
  size_t index = 0;
  StringProblem problem = StringProblem::none;
  // An index beyond the list gives empty text rather than an out-of-range read.
  if (takenOut(text, &index, &problem)) return index < taken_out.size() ? taken_out[index] : "";
  if (isBooleanMarker(text, &literal) || isNullMarker(text)) return std::string();
  return text;
}

std::string textOf(const cv::FileNode& node) {
  std::string text;
  if (node.isString()) cv::read(node, text, std::string());
  return text;
}

std::string directoryTextOf(const cv::FileNode& node) {
  std::string text = textOf(node);
  // Drops a single byte, so a second prefix character would stay as part of the value.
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
    // NaN compares false with both limits and would otherwise reach the rounding.
    if (std::isnan(real)) return 0;
    // Both limits are exact as doubles; 3e9 becomes 2147483647, while 2.7 passes on and rounds to
    // 3.
    if (real <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (real >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    cv::read(node, value, 0);
  }
  return value;
}

double realOf(const cv::FileNode& node) {
  double value = 0;
  // Integer nodes count too, so 7 reads as 7.0.
  if (node.isInt() || node.isReal()) cv::read(node, value, 0.0);
  return value;
}

}  // namespace bridge::reader_text
