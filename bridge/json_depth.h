// How deeply a JSON text nests, as OpenCV's JSON reader will see it. The reader
// recurses once per array or object and has no depth limit of its own, so every
// text is measured here before the reader is given it.
#pragma once

#include <cstddef>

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

}  // namespace bridge
