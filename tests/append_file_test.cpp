// The platform's append-only file, as the audit trail uses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;

constexpr bool kPosix = fs::path::preferred_separator == '/';

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PlatformAppendFile, CreatesForThisUserOnlyAndAppends) {
  const fs::path path = test_support::uniqueVisionDirectory().string() + ".log";
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  {
    platform::AppendFile file;
    ASSERT_EQ(file.open(path, security), platform::FileOpen::created);
    EXPECT_TRUE(file.append("one\n", 4));
  }
  if (kPosix) {
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  {
    platform::AppendFile file;
    ASSERT_EQ(file.open(path, security), platform::FileOpen::existed);
    EXPECT_TRUE(file.append("two\n", 4));
    EXPECT_TRUE(file.append("", 0));
  }
  EXPECT_EQ(contentOf(path), "one\ntwo\n");
  fs::remove(path);
}

TEST(PlatformAppendFile, WhatCannotTakeLinesFails) {
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  const fs::path directory = test_support::uniqueVisionDirectory();
  fs::create_directories(directory);
  platform::AppendFile file;
  EXPECT_EQ(file.open(directory, security), platform::FileOpen::failed);  // a directory
  EXPECT_EQ(file.open(directory / "missing" / "a.log", security), platform::FileOpen::failed);
  EXPECT_FALSE(file.isOpen());
  EXPECT_FALSE(file.append("x", 1));
  fs::remove_all(directory);
}

}  // namespace
