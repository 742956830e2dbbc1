// The named shared objects of one vision directory, and the one place where
// their names are made: both sides of the bridge, the tests and the tools that
// list them name them here.
#pragma once

#include <filesystem>
#include <string>

namespace bridge {

enum class VisionObject {
  snapshot_channel,  // written by the vision application, read by varnix
  request_channel,   // written by varnix, read by the vision application
  server_lock,       // taken in turn by the servers of a directory, one tool call each
};

// The two channels, snapshot first.
constexpr VisionObject kVisionChannels[] = {VisionObject::snapshot_channel,
                                            VisionObject::request_channel};

// FNV-1a 64 over the path's UTF-16 code units, ASCII letters lower-cased, in decimal.
std::string directoryTag(const std::filesystem::path& vision_directory);

// The object's word and the directory's tag: "VisionSnapshot.{tag}",
// "VisionRequest.{tag}" or "VisionServer.{tag}", before the platform adds the
// user and its namespace.
std::string visionObjectName(VisionObject object, const std::string& directory_tag);

// The names of a channel's two objects for `user` (platform::ChannelSecurity::user),
// before the platform adds its namespace prefix; `word_and_tag` as visionObjectName
// gives it.
std::string channelLockName(const std::string& user, const std::string& word_and_tag);
std::string channelRegionName(const std::string& user, const std::string& word_and_tag);

}  // namespace bridge
