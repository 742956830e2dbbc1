// Reading what OpenCV's reader made of a prepared text (reader_text.h): the one
// place, with the rules, that knows the stand-ins a request line's preparation
// put in. Every read is kind-checked: OpenCV's lookups assert on a node that is
// not an object, and cv::read turns a node of the wrong kind into an odd value (a
// string read as a number gives DBL_MAX), so a node of the wrong kind reads as a
// missing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core/persistence.hpp>
#include <string>
#include <vector>

namespace bridge::reader_text {

// The member `key` of `object`: an empty node when `object` is not an object, or
// when the member's value is null (an optional member sent as null is not sent).
cv::FileNode member(const cv::FileNode& object, const char* key);

// Whether `object` has the member `key` with the value null.
bool memberIsNull(const cv::FileNode& object, const char* key);

// The members `keys[0..count)` of a directory's `object` in one walk over it:
// nodes[i] becomes what member(object, keys[i]) gives (the first member of that
// name, or an empty node; a directory's null members are dropped before the
// reader sees them), for the cost of one pass instead of one search per key. At
// most 32 keys.
void membersOf(const cv::FileNode& object, const char* const* keys, size_t count,
               cv::FileNode* nodes);

// Whether the node is the literal true or false of a request line; *value then
// holds which. (The reader alone would have read 1 or 0.)
bool booleanOf(const cv::FileNode& node, bool* value);

// Whether the node is the literal null of a request line.
bool isNull(const cv::FileNode& node);

enum class StringProblem {
  none,
  too_long,   // longer than the reader takes (kMaxReaderString)
  uncarried,  // holds U+0000, or begins with U+0001 or "$base64$"
};

struct StringValue {
  std::string text;  // empty unless problem is none
  StringProblem problem = StringProblem::none;
};

// A request line's string value as the client wrote it, escapes resolved; for one
// that the preparation took out of the line, no text and why. Empty for any node
// that is no string (the literals true, false and null included).
StringValue stringOf(const cv::FileNode& node);

// The same, with a string that was taken out of the line given back in full from
// `taken_out` (what prepareReaderText appended): for the method and tool names
// that an answer quotes.
std::string fullStringOf(const cv::FileNode& node, const std::vector<std::string>& taken_out);

// The text of a string node as the reader holds it; empty for any other node.
std::string textOf(const cv::FileNode& node);

// The text of a directory's string value, without the kCarriedStringPrefix that
// the preparation put before it; empty for any other node.
std::string directoryTextOf(const cv::FileNode& node);

// A number node as an integer (a real is rounded and held within the 32-bit
// range); 0 for any other node, and for NaN.
int32_t integerOf(const cv::FileNode& node);

// A number node as a double; 0 for any other node.
double realOf(const cv::FileNode& node);

}  // namespace bridge::reader_text
