// The MCP revisions varnix speaks: the current one, served request by request
// from each request's own _meta, and the earlier ones, chosen by "initialize".
#pragma once

namespace server {

// The current revision: no handshake; every request names it in its _meta.
constexpr const char* kCurrentRevision = "2026-07-28";

// The revisions that open with "initialize", oldest first. The oldest is what
// "initialize" always answered, and what it answers with --tool-hints for a
// version it does not know.
constexpr const char* kHandshakeRevisions[] = {"2025-03-26", "2025-06-18", "2025-11-25"};

// Every revision, newest first, as server/discover and an unsupported-version
// error list them.
constexpr const char* kSupportedRevisions[] = {"2026-07-28", "2025-11-25", "2025-06-18",
                                               "2025-03-26"};

}  // namespace server
