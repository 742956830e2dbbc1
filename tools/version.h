// The server's version, reported to clients and in the snapshot document.
#pragma once

namespace tools {

constexpr const char* kServerVersion = "0.4.73";

}  // namespace tools
