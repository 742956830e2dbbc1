// The prompts of --prompts: short procedures a plant engineer picks from the
// host's menu ("prompts/list", "prompts/get").
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>

#include "server/json_input.h"
#include "tools/server_options.h"

namespace server {

// The "prompts/list" result: {"prompts":[...]} with each prompt's arguments.
std::string promptList();

// The "prompts/get" result for `params` into *result_json; false with the
// message for a -32602 error in *error (unknown name, a required argument
// missing, an argument out of its form). The procedures name
// vision_sample_values only when `options.trends`.
bool getPrompt(const ParsedRequest& request, const cv::FileNode& params,
               const tools::ServerOptions& options, std::string* result_json, std::string* error);

}  // namespace server
