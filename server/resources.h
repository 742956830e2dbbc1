// The resources of --resources: the snapshot document and the live images, for
// hosts that let a person attach them to a question without a tool call.
#pragma once

#include <ostream>
#include <string>

#include "server/json_input.h"
#include "tools/server_context.h"

namespace server {

constexpr const char* kSnapshotUri = "lumetra://snapshot";
constexpr const char* kImageUriTemplate = "lumetra://image/{flow}/{node}";

// The JSON-RPC error code for a URI that names no resource: -32002 up to
// revision 2025-11-25, -32602 (invalid params) from 2026-07-28 on.
int resourceNotFoundCode(const std::string& protocol_version);

// The "resources/list" and "resources/templates/list" results.
std::string resourceList();
std::string resourceTemplateList();

// Answers "resources/read" for `request` on `out`: the snapshot document as
// application/json text, a live image as a blob under the image-content rules;
// an unknown URI with resourceNotFoundCode(protocol_version) and the URI in the
// error's data; a reading that fails (application not connected, no image yet)
// with -32603 and the tool's message.
// `result_members` (JSON members without a leading comma) end a result's object
// when not empty.
void readResource(tools::ServerContext& context, const ParsedRequest& request,
                  const std::string& id, const std::string& protocol_version, std::ostream& out,
                  const std::string& result_members = std::string());

}  // namespace server
