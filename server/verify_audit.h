// `varnix --verify-audit FILE`: checks that every line of an audit log follows
// the line before it (tools/audit_log.h), for an auditor who must know that no
// line was edited, removed or moved.
#pragma once

#include <filesystem>
#include <ostream>

namespace server {

// Prints how many lines were checked and returns 0, or prints the first line
// that does not match and why and returns 1; 2 when the file cannot be read.
int runVerifyAudit(const std::filesystem::path& file, std::ostream& out);

}  // namespace server
