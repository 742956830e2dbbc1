// String values that OpenCV's reader cannot carry, taken out of a request line
// before the reader sees it: strings too long for it, strings with a U+0000
// character (which would end its text) and strings that begin with "$base64$"
// (which it decodes as Base64); and strings that begin with U+0001, the first byte
// of every marker, so that a marker in the document is always one of these. The reader refuses the
// whole text for one such string, and the request's id is lost with it; with the string replaced by
// a short marker the request is read, its id answered, and the tool that gets the marker refuses it
// as it refuses any invalid argument.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bridge {

// The longest string value, in bytes once its escapes are resolved, that OpenCV's
// reader takes.
constexpr size_t kMaxReaderString = 4095;

// Replaces each string value of `*text` (a request line prepared by
// prepareJsonText) that the reader would refuse for its length alone by
// longStringMarker(i), and each that holds "\u0000" or begins with "$base64$" or
// U+0001 by
// uncarriedStringMarker(i), where i counts the strings taken out, and appends the
// string's content, escapes resolved, to *strings. Left alone: object keys (the
// reader takes them at any length, and a "\u0000" in one as it is written) and
// strings the reader refuses for another reason (a bad escape, a line break, no
// closing quote). The scan follows the reader's lexical rules, as jsonNestingDepth
// does.
void takeOutLongStrings(std::string* text, std::vector<std::string>* strings);

// The marker that stands for the `index`th string taken out, when it was too long
// (or equal to a literal's marker, json_literals.h).
std::string longStringMarker(size_t index);

// The marker that stands for the `index`th string taken out, when the reader
// cannot read its content as it is (U+0000, "$base64$", U+0001).
std::string uncarriedStringMarker(size_t index);

// Whether `text` is a marker of longStringMarker's kind; *index then names its string.
bool isLongStringMarker(const std::string& text, size_t* index);

// Whether `text` is a marker of uncarriedStringMarker's kind; *index then names its string.
bool isUncarriedStringMarker(const std::string& text, size_t* index);

// Whether `text` is a marker of either kind; *index then names its string.
bool isTakenOutMarker(const std::string& text, size_t* index);

}  // namespace bridge
