// The one preparation every JSON text gets before OpenCV's reader sees it:
// request lines and snapshot directories alike.
#pragma once

#include <string>
#include <vector>

#include "bridge/json_compat.h"

namespace bridge {

enum class JsonTextCheck {
  ok,
  not_json,  // the reader would take it for YAML or XML
  too_deep,  // nested deeper than the reader can take without overflowing its stack
};

// Cuts *text at its first NUL (where the reader stops), drops the whitespace
// before the document (the reader would not take it for JSON), refuses what the
// reader would parse as YAML or XML, turns carriage returns (after which the
// reader would skip the rest of the line) into spaces, rewrites escapes, keys and
// null members that the reader cannot read as `source` asks (json_compat.h; a
// request line with an escape that cannot be carried is not_json) and numbers that it would
// misread (json_numbers.h), refuses nesting deeper than kMaxJsonNesting, and ends
// the text with a line feed so that the reader's error messages do not quote it
// back whole. On anything but ok, *text is unspecified.
// `read_keys`, for a request line: the keys its lookups use (makeReaderCompatible).
JsonTextCheck prepareJsonText(std::string* text, JsonSource source,
                              const std::vector<std::string>* read_keys = nullptr);

}  // namespace bridge
