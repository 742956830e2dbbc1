// The platform's append-only file, as the audit trail uses it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;

// Exercises platform::AppendFile on real files: creating, appending, refusing unsuitable paths,
// reading back and locking. Each test gets its ChannelSecurity first, since open needs it, then
// works on a unique path of its own and removes it at the end. The result of open tells a new
// file, an existing one and the kinds of refusal apart, and the tests compare it exactly. This
// constant selects the expectations that hold only on POSIX systems.
constexpr bool kPosix = fs::path::preferred_separator == '/';

// Reads in binary so line ends are compared as written. A missing file also gives empty text, so
// an empty result does not prove that the file exists.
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
    // Compared for equality, so a single extra permission bit for group or others fails the test.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  {
    platform::AppendFile file;
    // A fresh object on the same path must report an existing file and write after "one\n" rather
    // than truncate it.
    ASSERT_EQ(file.open(path, security), platform::FileOpen::existed);
    EXPECT_TRUE(file.append("two\n", 4));
    // Appending nothing counts as success and leaves the content unchanged.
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
  EXPECT_EQ(file.open(directory, security),
            kPosix ? platform::FileOpen::not_regular : platform::FileOpen::failed);  // a directory
  // The parent directory does not exist, and open is expected to fail rather than create it.
  EXPECT_EQ(file.open(directory / "missing" / "a.log", security), platform::FileOpen::failed);
  EXPECT_FALSE(file.isOpen());
  EXPECT_FALSE(file.append("x", 1));
  fs::remove_all(directory);
}

// What another user could plant or bend at the path is never written to.
TEST(PlatformAppendFile, RefusesWhatIsNotThisUsersOwnFile) {
  if (!kPosix) GTEST_SKIP() << "POSIX files; the Windows side is in tests/windows";
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  const fs::path directory = test_support::uniqueVisionDirectory();
  fs::create_directories(directory);
  const fs::path target = directory / "target.log";
  // The temporary stream is destroyed at the end of the statement, so the text is in the file
  // before anything opens it.
  std::ofstream(target) << "kept\n";
  // Gives the target permissions that would be accepted, so the link case can fail only because
  // the path is a link.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path link = directory / "link.log";
  fs::create_symlink(target, link);
  const fs::path dangling = directory / "dangling.log";
  fs::create_symlink(directory / "nowhere.log", dangling);
  const fs::path fifo = directory / "fifo.log";
  ASSERT_EQ(std::system(("mkfifo '" + fifo.string() + "'").c_str()), 0);
  const fs::path shared = directory / "shared.log";
  std::ofstream(shared) << "";
  // Differs from an acceptable file only in the write bit for others.
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
  const fs::path readable = directory / "readable.log";
  std::ofstream(readable) << "";
  fs::permissions(readable, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
  struct Case {
    fs::path path;
    platform::FileOpen expected;
  } cases[] = {
      {link, platform::FileOpen::link},
      {dangling, platform::FileOpen::link},  // not made at the link's target either
      {fifo, platform::FileOpen::not_regular},
      {shared, platform::FileOpen::open_to_others},
      {readable, platform::FileOpen::existed},  // others may read, not write
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    platform::AppendFile file;
    EXPECT_EQ(file.open(c.path, security), c.expected);
    EXPECT_EQ(file.isOpen(), c.expected == platform::FileOpen::existed);
  }
  // A refused open must leave no trace: the dangling link's target was not created, and the linked
  // file keeps its text.
  EXPECT_FALSE(fs::exists(directory / "nowhere.log"));
  EXPECT_EQ(contentOf(target), "kept\n");
  // Giving a file to another owner takes root, so this case runs only when the tests do.
  if (security.user == "0") {
    const fs::path foreign = directory / "foreign.log";
    std::ofstream(foreign) << "";
    fs::permissions(foreign, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(std::system(("chown 65534:65534 '" + foreign.string() + "'").c_str()), 0);
    platform::AppendFile file;
    EXPECT_EQ(file.open(foreign, security), platform::FileOpen::other_owner);
  }
  fs::remove_all(directory);
}

TEST(PlatformAppendFile, ReadsBackAndLocksAgainstAnotherOpening) {
  const fs::path path = test_support::uniqueVisionDirectory().string() + ".log";
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  platform::AppendFile first;
  platform::AppendFile second;
  ASSERT_EQ(first.open(path, security), platform::FileOpen::created);
  ASSERT_EQ(second.open(path, security), platform::FileOpen::existed);
  ASSERT_TRUE(first.append("line one\n", 9));
  uint64_t size = 0;
  ASSERT_TRUE(second.size(&size));
  EXPECT_EQ(size, 9u);
  char text[4] = {};
  // "line one\n" is 9 bytes, so the 4 bytes from offset 5 are exactly "one\n". From offset 6 only
  // 3 remain, and the read must fail as a whole instead of returning a short result.
  ASSERT_TRUE(second.readAt(5, text, 4));
  EXPECT_EQ(std::string(text, 4), "one\n");
  EXPECT_FALSE(second.readAt(6, text, 4));  // past the end
  // The lock belongs to one opening, not to the process: the second object is refused although
  // both live in this test, and gets the lock once the first is closed.
  ASSERT_TRUE(first.lockExclusive(0));
  EXPECT_FALSE(second.lockExclusive(5));
  first.close();
  EXPECT_TRUE(second.lockExclusive(0));
  second.close();
  fs::remove(path);
}

}  // namespace
