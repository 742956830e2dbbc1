/*
 * Builds the benchmark texts and tells, for the same shape number, their display name and the
 * source kind the preparation must be given. Shapes 0 to 2 are JSON request lines written out
 * here; shape 3 is cut from a packet of the full values snapshot. The three public functions must
 * agree on the numbering, so a new shape has to be added to each and to kTextShapes.
 */
#include "text_shapes.h"

#include <cstdint>
#include <vector>

#include "bench_snapshots.h"
#include "support/peer.h"

namespace bench {
namespace {

std::string pingLine() { return R"({"jsonrpc":"2.0","id":1,"method":"ping"})"; }

std::string shortCall() {
  return R"({"jsonrpc":"2.0","id":"q\u00e9-7","method":"tools/call","params":{"name":"x_unknown",)"
         R"("arguments":{"key_contains":"a\/b\"c","confirm":true,"flow":null,"limit":false}}})";
}

std::string longCall() {
  std::string line =
      R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"x_unknown","arguments":{"n":[)";
  // The comma goes before all but the first number; i = 13 adds ",2944", since 102947 % 100003 =
  // 2944.
  for (int i = 0; i < 6000; ++i) line += (i ? "," : "") + std::to_string(i * 7919 % 100003);
  line += R"(],"s":[)";
  for (int i = 0; i < 1500; ++i) {
    line += std::string(i ? "," : "") + R"("t\u00e9xt\n\"q\" )" + std::to_string(i) + "\"";
  }
  line += "]}}}";
  return line;
}

std::string snapshotDirectory() {
  const std::vector<uint8_t> packet = test_support::snapshotPacket(valuesSnapshot());
  // The directory's length stands in the first four bytes, lowest first: 0, 1, 2, 0 would mean 256
  // + 131072 = 131328. The text follows directly.
  const size_t length = static_cast<size_t>(packet[0]) | static_cast<size_t>(packet[1]) << 8 |
                        static_cast<size_t>(packet[2]) << 16 | static_cast<size_t>(packet[3]) << 24;
  return std::string(packet.begin() + 4, packet.begin() + 4 + static_cast<std::ptrdiff_t>(length));
}

}  // namespace

std::string textShape(int shape) {
  switch (shape) {
    case 0:
      return pingLine();
    case 1:
      return shortCall();
    case 2:
      return longCall();
    default:
      return snapshotDirectory();
  }
}

const char* textShapeName(int shape) {
  static const char* const kNames[] = {"ping", "short call", "60 kB call", "2 MB directory"};
  // There is no range check, so the caller must keep `shape` within 0 to 3.
  return kNames[shape];
}

bridge::reader_text::JsonSource textShapeSource(int shape) {
  return shape == 3 ? bridge::reader_text::JsonSource::directory
                    : bridge::reader_text::JsonSource::request_line;
}

}  // namespace bench
