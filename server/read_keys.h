// The keys the server looks up in a request line: the JSON-RPC envelope's, and
// each tool's arguments as its input schema names them.
#pragma once

#include <string>
#include <vector>

namespace server {

const std::vector<std::string>& keysTheServerReads();

}  // namespace server
