// docs/protocol.md shows a snapshot and a request as they travel; both examples are
// checked here against varnix's reader and writer and the simulated application's
// reader, so the document stays true.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/request.h"
#include "bridge/snapshot.h"
#include "sim/request_reader.h"
#include "support/packets.h"

namespace {

std::string protocolDocument() {
  std::ifstream file(std::string(VARNIX_SOURCE_DIR) + "/docs/protocol.md", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The body of the first fenced block after `marker`.
std::string blockAfter(const std::string& document, const std::string& marker) {
  const size_t at = document.find(marker);
  if (at == std::string::npos) return "";
  const size_t fence = document.find("```", at);
  const size_t body = document.find('\n', fence) + 1;
  const size_t end = document.find("```", body);
  return document.substr(body, end - body);
}

TEST(ProtocolDocument, SnapshotExampleIsAccepted) {
  const std::string directory = blockAfter(protocolDocument(), "A minimal snapshot directory:");
  ASSERT_FALSE(directory.empty());
  bridge::Snapshot snapshot;
  std::string reason;
  ASSERT_TRUE(bridge::parseSnapshot(test_support::framePacket(directory), &snapshot, &reason))
      << reason;
  EXPECT_EQ(snapshot.epoch, 7u);
  EXPECT_EQ(snapshot.client_session, 42u);
  ASSERT_EQ(snapshot.replies.size(), 1u);
  EXPECT_EQ(snapshot.replies[0].id, 3u);
}

TEST(ProtocolDocument, RequestExampleIsWhatTheWriterWrites) {
  const std::string shown = blockAfter(protocolDocument(), "A request\nas it sits in the region");
  ASSERT_FALSE(shown.empty());
  const std::vector<uint8_t> packet =
      bridge::buildRequest(7527701963963556241ull, 1608456, {{1, 3, ""}}, {});
  const std::string written(packet.begin() + 4, packet.end());
  EXPECT_EQ(written, shown);
  // And the simulated application, which checks every key, reads it.
  sim::ReceivedRequest received;
  std::string problem;
  ASSERT_TRUE(sim::readRequest(packet, &received, &problem)) << problem;
  EXPECT_EQ(received.session, 7527701963963556241ull);
  ASSERT_EQ(received.views.size(), 1u);
  EXPECT_EQ(received.views[0].node, 3);
}

}  // namespace
