// UTF-8 handling of the texts the simulator publishes: checks, cutting at a
// character boundary, and \u escaping for a writer that keeps JSON pure ASCII.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

// Why `text` cannot be published, or empty text: longer than `max_bytes`, not
// valid UTF-8, or holding a control byte other than tab, line feed and carriage
// return (the reader on the other side cannot read the \u00XX form of those).
std::string textProblem(const std::string& text, size_t max_bytes);

// `text` cut to at most `max_bytes` without splitting a UTF-8 sequence.
std::string limitText(std::string text, size_t max_bytes);

// JSON string contents with every non-ASCII character written as \uXXXX (upper-case
// hex), characters above U+FFFF as surrogate pairs. ASCII bytes, escapes included,
// are kept. A byte that is not part of valid UTF-8 becomes \uFFFD.
std::string escapeNonAscii(const std::string& json_text);

}  // namespace sim
