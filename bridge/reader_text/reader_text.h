// Text that OpenCV's JSON reader can take: the one preparation of a request line
// or a snapshot directory, as one table of rules (kRules in reader_text.cpp, each
// row with why) applied by one loop over the tokens of one scanner
// (json_scanner.h), in one pass. Nothing is copied until the first rule rewrites
// something; a text that needs no rewrite reaches the reader as it is, with a
// line feed after it. What the reader then makes of the text is read back through
// document_readers.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bridge::reader_text {

enum class JsonSource {
  directory,     // a packet directory
  request_line,  // a request line
};

enum class JsonTextCheck {
  ok,
  not_json,  // the reader would take it for YAML or XML; or a request line holds
             // an escape that cannot be carried (a lone surrogate, a malformed "\u")
  too_deep,  // nested deeper than the reader may go
};

// Deepest nesting that the reader is given: it recurses once a level and has no
// limit of its own. A deeper directory is refused; a deeper request line has what
// lies at this depth emptied, so that it is still answered with its id.
constexpr size_t kMaxJsonNesting = 64;

// The longest string value, in bytes once its escapes are resolved, that the
// reader takes.
constexpr size_t kMaxReaderString = 4095;

// The byte put before a directory's string value that the reader would otherwise
// decode as Base64 ("$base64$..."), and before one that begins with that byte;
// directoryTextOf takes it off again. No JSON text carries it raw.
constexpr char kCarriedStringPrefix = '\x01';

// What the reader sees of a request line's empty key (which it refuses), and of
// each key after the first kKeysAsWritten that no lookup reads (it keeps every
// distinct key, about 50 bytes each): escapes no JSON key is written with, so
// that they stand for no other key.
constexpr char kEmptyKeyStandIn[] = "\\(empty key)";
constexpr char kUnreadKeyStandIn[] = "\\(unread key)";
constexpr size_t kKeysAsWritten = 4096;

// The reader copies each line of its text into a buffer of its own: a request
// line longer than this gets a line feed after a comma, so that the copy stays
// about that long.
constexpr size_t kReaderLineBytes = 64 * 1024;

// Prepares *text for the reader as `source` asks. For a request line, `read_keys`
// are the keys its lookups use, and the strings taken out of the line (too long,
// or not carried by the reader) are appended to *taken_out, in the order of
// their stand-ins. On anything but ok, *text is unspecified.
JsonTextCheck prepareReaderText(std::string* text, JsonSource source,
                                const std::vector<std::string>* read_keys = nullptr,
                                std::vector<std::string>* taken_out = nullptr);

}  // namespace bridge::reader_text
