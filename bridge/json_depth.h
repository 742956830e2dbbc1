// How deeply a JSON text nests, as OpenCV's JSON reader will see it. The reader
// recurses once per array or object and has no depth limit of its own, so every
// text is measured here before the reader is given it.
#pragma once

#include <cstddef>
#include <string>

namespace bridge {

// Deepest nesting that the bridge lets OpenCV's reader parse.
constexpr size_t kMaxJsonNesting = 64;

// The deepest nesting of arrays and objects in `text` (0 for a text without any).
// Brackets inside string literals and comments do not count. The scan follows the
// reader's lexical rules where they differ from JSON, so that no text can make the
// reader nest deeper than the result: an object key ends at its first quote, with
// no escapes; "//" and "/* */" are comments; a carriage return outside a string
// ends the line, and the reader skips the rest of that line.
size_t jsonNestingDepth(const char* text, size_t size);

// Empties every array and object of `text` that lies at the depth `limit` and
// holds another ("[[1],[[2]]]" with a limit of 2 becomes "[[1],[]]"), so that
// nothing lies deeper; read by JSON's own rules (keys and strings with their
// escapes). True when something was cut; *cut then holds the text. False when
// nothing lies deeper, or when a container that does is never closed. The result
// is measured again by jsonNestingDepth before the reader sees it.
bool cutDeepNesting(const std::string& text, size_t limit, std::string* cut);

}  // namespace bridge
