/*
 * Collects seven fixed request keys and the argument names from the tools' input schemas into one
 * list without duplicates. The schemas are parsed on the first call, and later calls return the
 * same list.
 */
#include "server/read_keys.h"

#include <opencv2/core/persistence.hpp>

#include "tools/tool_table.h"

namespace server {
namespace {

std::vector<std::string> collectKeys() {
  std::vector<std::string> keys = {"jsonrpc", "id",        "method",         "params",
                                   "name",    "arguments", "protocolVersion"};
  for (size_t i = 0; i < tools::kToolCount; ++i) {
    const cv::FileStorage schema(tools::kTools[i].input_schema, cv::FileStorage::READ |
                                                                    cv::FileStorage::MEMORY |
                                                                    cv::FileStorage::FORMAT_JSON);
    // Only names directly under "properties" are taken, not those nested deeper. A property called
    // "name" adds nothing, being in the fixed set.
    for (const cv::FileNode& property : schema["properties"]) {
      const std::string name = property.name();
      bool known = false;
      for (const std::string& key : keys) known = known || key == name;
      if (!known) keys.push_back(name);
    }
  }
  return keys;
}

}  // namespace

const std::vector<std::string>& keysTheServerReads() {
  static const std::vector<std::string> keys = collectKeys();
  return keys;
}

}  // namespace server
