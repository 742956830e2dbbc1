// Numbers that OpenCV's JSON reader would misread, made readable with their JSON
// value. The reader takes an integer literal into a 32-bit int and wraps (or
// clamps) one outside that range, so such a literal becomes a real literal of the
// same value ("3000000000" -> "3000000000.0"): integers up to 2^53 then arrive
// exactly, larger ones as the nearest double. The reader knows no capital "E" in
// an exponent, so "1E15" becomes "1e15". This is a lexical pass that follows the
// reader's own rules for keys, strings and comments (as json_depth.h describes).
#pragma once

#include <string>

namespace bridge {

// True when `text` held such a number; *rewritten then holds the text with every
// one of them rewritten and every other byte unchanged. False otherwise.
bool rewriteMisreadNumbers(const std::string& text, std::string* rewritten);

}  // namespace bridge
