// The literals true, false and null of a request line, kept apart from numbers and
// carried to the reader. OpenCV's reader reads true and false as the integers 1
// and 0, so that a handler could not tell "flow":false from "flow":0 (every enabled
// flow), and it refuses the whole line for a null. Before the reader sees the
// line, each literal in a value's place becomes a short marker string; the
// request's readers know the markers and read them as the literals (a null member
// as an absent one, a null id as null).
#pragma once

#include <string>
#include <vector>

namespace bridge {

// Replaces each literal true, false or null of `*text` (a text prepared by
// prepareJsonText) that the reader would take as a value by its marker
// (booleanMarker, nullMarker).
// A word anywhere else (an object key's place, outside the document, inside a
// string or a comment) is left to the reader, which refuses or ignores it as
// before. A string value that equals a marker is taken out as takeOutLongStrings
// takes out a long string (replaced by longStringMarker(i), its content appended to
// *strings), so that a marker in the document always stands for a literal. The
// scan follows the reader's lexical rules, as jsonNestingDepth does.
void markLiterals(std::string* text, std::vector<std::string>* strings);

// The marker string that stands for the literal `value`.
std::string booleanMarker(bool value);

// Whether `text` is the marker of true or false; *value then holds its literal.
bool isBooleanMarker(const std::string& text, bool* value);

// The marker string that stands for the literal null.
std::string nullMarker();

// Whether `text` is the marker of null.
bool isNullMarker(const std::string& text);

}  // namespace bridge
