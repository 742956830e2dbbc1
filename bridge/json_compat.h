// Plain JSON that OpenCV's reader cannot read, made readable without changing its
// meaning: "\uXXXX" escapes (surrogate pairs included) become the character's
// UTF-8 bytes, or the reader's own short escape for a quote, a backslash or a
// control character that has one; "\/" becomes "/"; an object member whose value
// is null is dropped, as if it had not been sent. This is a lexical pass over
// the text, not a second parser.
#pragma once

#include <string>

namespace bridge {

// True when `text` needed rewriting and could be rewritten; *rewritten then holds
// the readable text. False when nothing needed rewriting, or when something cannot
// be carried ("\u0000", a lone surrogate, a null that is not a member's value),
// or when it nests deeper than kMaxJsonNesting (the nesting guard then refuses
// it): the text is then best handed to the reader as it is.
bool makeReaderCompatible(const std::string& text, std::string* rewritten);

}  // namespace bridge
