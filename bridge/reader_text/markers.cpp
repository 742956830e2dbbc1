/*
 * Builds marker strings and recognises them again, each pair sharing one constant. Literal markers
 * are compared whole; indexed ones are a prefix and a decimal number, which is parsed back. No
 * state is kept between calls.
 */
#include "bridge/reader_text/markers.h"

#include <string_view>

namespace bridge::reader_text {
namespace {

constexpr char kTrueMarker[] = "\x01true";
// Split because a hex escape takes in every hex digit after it: unsplit, the "fa" of "false" would
// join \x01.
constexpr char kFalseMarker[] =
    "\x01"
    "false";
constexpr char kNullMarker[] =
    "\x01"
    "null";
constexpr char kLongMarkerPrefix[] = "\x01long-string:";
constexpr char kUncarriedMarkerPrefix[] = "\x01uncarried-string:";

bool isIndexedMarker(const std::string& text, std::string_view prefix, size_t* index) {
  // One to 19 digits must follow the prefix: 9999999999999999999 still fits 64 bits, 20 digits may
  // not.
  if (text.size() <= prefix.size() || text.size() > prefix.size() + 19 ||
      text.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  size_t value = 0;
  for (size_t at = prefix.size(); at < text.size(); ++at) {
    // One stray character fails the whole text and leaves *index untouched.
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + static_cast<size_t>(text[at] - '0');
  }
  *index = value;
  return true;
}

}  // namespace

std::string booleanMarker(bool value) { return value ? kTrueMarker : kFalseMarker; }

bool mayBeMarker(const std::string& text) { return !text.empty() && text[0] == '\x01'; }

bool isBooleanMarker(const std::string& text, bool* value) {
  // *value keeps its old content when neither marker matches.
  if (text != kTrueMarker && text != kFalseMarker) return false;
  *value = text == kTrueMarker;
  return true;
}

std::string nullMarker() { return kNullMarker; }

bool isNullMarker(const std::string& text) { return text == kNullMarker; }

std::string longStringMarker(size_t index) { return kLongMarkerPrefix + std::to_string(index); }

std::string uncarriedStringMarker(size_t index) {
  return kUncarriedMarkerPrefix + std::to_string(index);
}

bool isLongStringMarker(const std::string& text, size_t* index) {
  return isIndexedMarker(text, kLongMarkerPrefix, index);
}

bool isUncarriedStringMarker(const std::string& text, size_t* index) {
  return isIndexedMarker(text, kUncarriedMarkerPrefix, index);
}

}  // namespace bridge::reader_text
