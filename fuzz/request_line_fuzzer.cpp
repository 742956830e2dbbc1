// A request line through the whole line handling, with no vision application.
#include <cstddef>
#include <cstdint>

#include "fuzz/request_lines.h"
#include "fuzz/server_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::DisconnectedServer server;
  server.time.advance(1100);  // past the command time-out
  fuzz::checkRequestLines(server.context, data, size);
  return 0;
}
