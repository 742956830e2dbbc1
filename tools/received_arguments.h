// The "arguments" of a tools/call request as the client sent them: the raw JSON
// text cut out of the request line, for the audit trail. The line's reading
// replaces some strings with stand-ins of its own before the JSON reader sees it;
// the record must show what the client wrote, not what the reader was given.
#pragma once

#include <optional>
#include <string>

namespace tools {

// The text of params.arguments in `request_line`, exactly as it stands there,
// when the whole line is one strict JSON object (RFC 8259, UTF-8, no comments)
// whose "params" object holds one "arguments" member; nothing otherwise (then
// the caller renders the reader's view of the arguments). Keys written with an
// escape are not matched, so a line that names them so gives nothing.
std::optional<std::string> argumentsAsReceived(const std::string& request_line);

}  // namespace tools
