// String values too long for OpenCV's reader, taken out of a request line before
// the reader sees it. The reader refuses the whole text for one string of 4096
// bytes or more, and the request's id is lost with it; with the string replaced
// by a short marker the request is read, its id answered, and the tool that gets
// the marker refuses it as too long.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bridge {

// The longest string value, in bytes once its escapes are resolved, that OpenCV's
// reader takes.
constexpr size_t kMaxReaderString = 4095;

// Replaces each string value of `*text` (a text prepared by prepareJsonText) that
// the reader would refuse for its length alone by longStringMarker(i), where i
// counts the strings taken out, and appends the string's content, escapes
// resolved, to *strings. Left alone: object keys (the reader takes them at any
// length), strings the reader refuses for another reason (a bad escape, a line
// break, no closing quote) and strings the reader takes for Base64 ("$base64$").
// The scan follows the reader's lexical rules, as jsonNestingDepth does.
void takeOutLongStrings(std::string* text, std::vector<std::string>* strings);

// The marker that stands for the `index`th string taken out.
std::string longStringMarker(size_t index);

// Whether `text` is a marker; *index then names its string.
bool isLongStringMarker(const std::string& text, size_t* index);

}  // namespace bridge
