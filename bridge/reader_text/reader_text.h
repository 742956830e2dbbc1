// Text that OpenCV's JSON reader can take: the one preparation of a request line
// or a snapshot directory, as one table of rules (reader_rules.h) applied by one
// loop over the tokens of one scanner (json_scanner.h), in one pass. Nothing is
// copied until the first rule rewrites something; a text that needs no rewrite
// reaches the reader as it is, with a line feed after it.
#pragma once

#include <string>
#include <vector>

#include "bridge/json_compat.h"
#include "bridge/json_text.h"

namespace bridge::reader_text {

// Prepares *text for the reader as `source` asks (reader_rules.h lists every rule
// and why). For a request line, `read_keys` are the keys its lookups use, and the
// strings taken out of the line (too long, or not carried by the reader) are
// appended to *taken_out in the order of their markers. On anything but ok,
// *text is unspecified.
JsonTextCheck prepareReaderText(std::string* text, JsonSource source,
                                const std::vector<std::string>* read_keys = nullptr,
                                std::vector<std::string>* taken_out = nullptr);

}  // namespace bridge::reader_text
