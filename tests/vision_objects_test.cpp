/*
 * Checks that the name of a vision object is its fixed word, a dot and the directory tag, and that
 * the channel table keeps its order.
 */
#include "bridge/vision_objects.h"

#include <gtest/gtest.h>

namespace bridge {
namespace {

TEST(VisionObjects, NamesEachObjectWithItsWordAndTheDirectoryTag) {
  struct Case {
    const char* name;
    VisionObject object;
    const char* expected;
  } cases[] = {
      {"snapshot channel", VisionObject::snapshot_channel, "VisionSnapshot.123"},
      {"request channel", VisionObject::request_channel, "VisionRequest.123"},
      {"server lock", VisionObject::server_lock, "VisionServer.123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visionObjectName(c.object, "123"), c.expected);
  }
}

TEST(VisionObjects, TheChannelsAreSnapshotThenRequest) {
  // Stops the test before the elements are read if the table has shrunk, and notices an added
  // channel.
  ASSERT_EQ(sizeof kVisionChannels / sizeof kVisionChannels[0], 2u);
  EXPECT_EQ(kVisionChannels[0], VisionObject::snapshot_channel);
  EXPECT_EQ(kVisionChannels[1], VisionObject::request_channel);
}

}  // namespace
}  // namespace bridge
