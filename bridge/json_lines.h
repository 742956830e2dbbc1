// OpenCV's reader copies each line of the text it parses into a buffer of its own:
// a request line of megabytes would be held twice while it is read.
#pragma once

#include <cstddef>
#include <string>

namespace bridge {

constexpr size_t kReaderLineBytes = 64 * 1024;

// Puts a line feed (JSON whitespace) after the first comma outside a string or a
// comment once a line has grown past kReaderLineBytes, so that the reader's copy
// stays about that long. What the reader reads is unchanged. A text no longer than
// that is left as it is.
void breakIntoReaderLines(std::string* text);

}  // namespace bridge
