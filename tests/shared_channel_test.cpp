// The shared-memory channel: opening and its messages, the region header, the
// one-slot mailbox rules, lock contention, abandoned locks and access control.
// Two channels on one name in one process stand for the two programs.
#include "bridge/shared_channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/child_process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using bridge::SharedChannel;

namespace {

using test_support::bytesOf;
using test_support::channelUser;
using test_support::randomDecimal;
using test_support::regionBytes;

constexpr uint32_t kSmallCapacity = 100;

// The objects' files in /dev/shm, the umask and file owners exist on POSIX only.
// Within one thread a Windows mutex is recursive, so two channels in one process
// exclude each other on POSIX only.
constexpr bool kPosix = fs::path::preferred_separator == '/';

// The names of one test's channel. The objects are removed when the test ends, so
// that /dev/shm does not fill up; the product itself never removes them.
struct TestObjects {
  std::string word_and_tag;
  std::string base;  // the objects' POSIX name without "/" and suffix

  explicit TestObjects(const std::string& test)
      : word_and_tag("ChannelTest." + test + "." + randomDecimal()),
        base("Quorin.1." + channelUser() + "." + word_and_tag) {}
  ~TestObjects() {
    std::error_code ignored;
    fs::remove(lockPath(), ignored);
    fs::remove(dataPath(), ignored);
  }
  fs::path lockPath() const { return fs::path("/dev/shm") / (base + ".lock"); }
  fs::path dataPath() const { return fs::path("/dev/shm") / (base + ".data"); }
};

std::vector<uint8_t> headerBytes(const SharedChannel& channel) {
  return std::vector<uint8_t>(channel.region.view, channel.region.view + bridge::kRegionHeaderSize);
}

uint64_t littleEndian(const uint8_t* at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

uint64_t lengthOf(const SharedChannel& channel) { return littleEndian(channel.region.view + 8, 4); }
uint64_t sequenceOf(const SharedChannel& channel) {
  return littleEndian(channel.region.view + 16, 8);
}
void setSequence(SharedChannel& channel, uint64_t sequence) {
  for (int i = 0; i < 8; ++i) channel.region.view[16 + i] = static_cast<uint8_t>(sequence >> 8 * i);
}

std::vector<uint8_t> fileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Runs this binary as a child role under the given umask (a shell does the umask).
int runChildWithUmask(const std::string& umask, const std::string& role, const std::string& arg) {
  const std::string command = "umask " + umask + " && exec '" + test_support::selfPath() +
                              "' --child '" + role + "' '" + arg + "'";
  return std::system(command.c_str());
}

const bool kOpenerRole = test_support::registerChildRole(
    "shared-channel-opens", [](const std::vector<std::string>& args) {
      SharedChannel channel = SharedChannel::open(args.at(0), kSmallCapacity);
      return channel.error.empty() ? 0 : 1;
    });

const bool kDiesHoldingLockRole = test_support::registerChildRole(
    "shared-channel-dies-holding-lock", [](const std::vector<std::string>& args) -> int {
      SharedChannel channel = SharedChannel::open(args.at(0), kSmallCapacity);
      if (!channel.error.empty()) return 2;
      if (channel.lock.acquire(0) != platform::LockWait::acquired) return 3;
      std::_Exit(0);  // ends without releasing, as a crashed peer would
    });

// Opens a channel (capacity, "reads" or "writes"), moves one packet the way that
// side would, and prints "{use}:{error}".
const bool kReportsRole = test_support::registerChildRole(
    "shared-channel-reports", [](const std::vector<std::string>& args) {
      const uint32_t capacity = static_cast<uint32_t>(std::stoul(args.at(1)));
      const bool writes = args.at(2) == "writes";
      SharedChannel channel = SharedChannel::open(
          args.at(0), capacity, writes ? bridge::ChannelUse::writes : bridge::ChannelUse::reads);
      std::vector<uint8_t> buffer;
      uint64_t last_sequence = 0;
      if (writes) {
        channel.writePacket(std::vector<uint8_t>(capacity, 0x55));
      } else {
        channel.readPacket(&buffer, &last_sequence);
      }
      std::cout << args.at(2) << ":" << channel.error << std::endl;
      return 0;
    });

std::string fileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

// In a mount namespace of its own, /dev/shm becomes a 512 KiB tmpfs that is
// then filled. Whatever cannot be backed there must fail its opening: a store
// into a page that tmpfs cannot supply would end the process with SIGBUS.
TEST(SharedChannel, FullSharedMemoryFailsTheOpeningInsteadOfKillingTheProcess) {
  if (!kPosix) GTEST_SKIP() << "a tmpfs mount needs Linux";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0 &&
      std::system("unshare -rm true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no mount namespace here (unshare -m and unshare -rm both refused)";
  }
  const fs::path output = fs::temp_directory_path() / ("varnix-full-shm-" + randomDecimal());
  const std::string self = "'" + test_support::selfPath() + "' --child shared-channel-reports ";
  const std::string script =
      "mount -t tmpfs -o size=512k tmpfs /dev/shm || exit 77\n"
      // 3 of 128 pages left: a reader's lock and header, and a writer's lock.
      "dd if=/dev/zero of=/dev/shm/filler bs=4096 count=125 2>/dev/null\n" +
      self + "Full.Snapshot.1 " + std::to_string(bridge::kSnapshotCapacity) + " reads\n" + self +
      "Full.Request.1 " + std::to_string(bridge::kRequestCapacity) + " writes\n" +
      "dd if=/dev/zero of=/dev/shm/rest bs=4096 2>/dev/null\n" + self +
      "Full.Other.1 100 writes\n" +
      "printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":"
      "{\"name\":\"vision_status\"}}' | '" VARNIX_PATH
      "' --vision-dir /full-shm\n"
      "echo varnix:$?\n"
      "timeout 10 '" LUMETRA_SIM_PATH
      "' --vision-dir /full-shm </dev/null 2>/dev/null\n"
      "echo lumetra-sim:$?\n";
  const fs::path script_path = output.string() + ".sh";
  {
    std::ofstream file(script_path);
    file << script;
  }
  const std::string run = "(unshare -m sh '" + script_path.string() + "' || unshare -rm sh '" +
                          script_path.string() + "') >'" + output.string() + "' 2>&1";
  const int status = std::system(run.c_str());
  const std::string text = fileText(output);
  fs::remove(script_path);
  fs::remove(output);
  if (text.empty() && status != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";

  EXPECT_NE(text.find("reads:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("writes:本机共享缓冲初始化失败\n"), std::string::npos) << text;
  EXPECT_NE(text.find("writes:本机通信初始化忙\n"), std::string::npos) << text;
  // The server serves all the same, and says that the application is not there.
  EXPECT_NE(text.find("{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{\"content\":[{\"type\":"
                      "\"text\",\"text\":\"connected=false\\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("varnix:0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("lumetra-sim:1\n"), std::string::npos) << text;
}

// A same-user process may cut a mapped region (truncate -s 0): neither side may
// touch the view past the object's end then, or SIGBUS ends it.
TEST(SharedChannel, RegionCutByAnotherProcessIsLeftAlone) {
  if (!kPosix) GTEST_SKIP() << "a mapped Windows section cannot be cut";
  TestObjects objects("Cut");
  SharedChannel writer = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  SharedChannel reader = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  ASSERT_TRUE(writer.writePacket(bytesOf("before")));
  std::vector<uint8_t> buffer;
  uint64_t last_sequence = 0;
  for (uintmax_t size : {uintmax_t{0}, uintmax_t{24}, uintmax_t{24 + kSmallCapacity - 1}}) {
    SCOPED_TRACE(size);
    fs::resize_file(objects.dataPath(), size);
    EXPECT_FALSE(writer.writePacket(bytesOf("after")));
    EXPECT_FALSE(reader.readPacket(&buffer, &last_sequence));
  }
  // Cut after the size check under the lock, the region is read through the object,
  // never the view: what is gone is a failed read, not SIGBUS.
  std::vector<uint8_t> tail(8, 0xAA);
  EXPECT_TRUE(reader.region.read(24 + kSmallCapacity - 1 - 8, tail.data(), 8));
  EXPECT_FALSE(reader.region.read(24 + kSmallCapacity - 8, tail.data(), 8));
  fs::resize_file(objects.dataPath(), 0);
  EXPECT_FALSE(reader.region.read(0, tail.data(), 1));
  EXPECT_FALSE(reader.region.read(24 + kSmallCapacity, tail.data(), 1));  // past the region
  // Writes go to the object as well: past the cut it grows again, no SIGBUS.
  EXPECT_TRUE(writer.region.write(24, tail.data(), 8));
  EXPECT_EQ(fs::file_size(objects.dataPath()), 32u);
  EXPECT_FALSE(writer.region.write(24 + kSmallCapacity - 4, tail.data(), 8));  // past the region

  // Given its size back, the region holds zeros: a foreign header, still unused.
  fs::resize_file(objects.dataPath(), 24 + kSmallCapacity);
  EXPECT_FALSE(writer.writePacket(bytesOf("after")));
  EXPECT_TRUE(buffer.empty());

  // A cut lock object is sized again by the next taker.
  fs::resize_file(objects.lockPath(), 0);
  EXPECT_EQ(writer.lock.acquire(0), platform::LockWait::acquired);
  writer.lock.release();
  EXPECT_EQ(fs::file_size(objects.lockPath()), 8u);
}

TEST(SharedChannel, DirectoryTagFoldsAsciiCapitalsOnly) {
  struct Case {
    const char* name;
    std::string path;
    const char* tag;
    bool valid_utf8 = true;  // else only a POSIX path can hold the bytes
  };
  const Case cases[] = {
      {"lower", "abc", "16654208175385433931"},
      {"upper", "ABC", "16654208175385433931"},
      {"capital A umlaut is not folded", "/opt/\xC3\x84", "14330900315254696660"},
      {"small a umlaut", "/opt/\xC3\xA4", "14330935499626799412"},
      {"invalid byte counts as its own unit", "/opt/\xFF", "14330912409882606981", false},
      {"y diaeresis is the same unit", "/opt/\xC3\xBF", "14330912409882606981"},
      {"above U+FFFF hashes its surrogate pair", "/opt/\xF0\x9F\x98\x80", "10522840989811292653"},
  };
  for (const Case& c : cases) {
    if (!c.valid_utf8 && !kPosix) continue;
    SCOPED_TRACE(c.name);
    fs::path path = c.valid_utf8 ? fs::u8path(c.path) : fs::path(c.path);
    EXPECT_EQ(bridge::directoryTag(path), c.tag);
  }
}

TEST(SharedChannel, CapacityMustBeWithinLimits) {
  struct Case {
    uint32_t capacity;
    const char* error;
  };
  const Case cases[] = {
      {0, "本机通信容量无效"}, {33554433, "本机通信容量无效"}, {33554432, ""}, {1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    TestObjects objects("Capacity" + std::to_string(c.capacity));
    SharedChannel channel = SharedChannel::open(objects.word_and_tag, c.capacity);
    EXPECT_EQ(channel.error, c.error);
    EXPECT_EQ(channel.capacity, channel.error.empty() ? c.capacity : 0u);
    if (channel.error.empty()) {
      EXPECT_EQ(channel.region.size, c.capacity + 24u);
    }
  }
}

TEST(SharedChannel, FirstOpenerWritesHeaderLaterOpenersKeepIt) {
  TestObjects objects("Header");
  SharedChannel server = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  ASSERT_EQ(server.error, "");
  const std::vector<uint8_t> fresh = {0x31, 0x4E, 0x52, 0x51, 100, 0, 0, 0, 0, 0, 0, 0,
                                      0,    0,    0,    0,    0,   0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(headerBytes(server), fresh);

  ASSERT_TRUE(server.writePacket(bytesOf("hello")));
  SharedChannel peer = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  ASSERT_EQ(peer.error, "");
  const std::vector<uint8_t> after_one_packet = {0x31, 0x4E, 0x52, 0x51, 100, 0, 0, 0, 5, 0, 0, 0,
                                                 0,    0,    0,    0,    1,   0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(headerBytes(peer), after_one_packet);
  std::vector<uint8_t> buffer;
  uint64_t last_sequence = 0;
  EXPECT_TRUE(peer.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(buffer, bytesOf("hello"));
  EXPECT_EQ(last_sequence, 1u);
}

TEST(SharedChannel, EmptyRegionLeftByADeadCreatorIsInitialised) {
  if (!kPosix) GTEST_SKIP() << "POSIX objects only";
  TestObjects objects("EmptyRegion");
  writeFile(objects.dataPath(), {});
  fs::permissions(objects.dataPath(), fs::perms::owner_read | fs::perms::owner_write);
  SharedChannel channel = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  ASSERT_EQ(channel.error, "");
  EXPECT_EQ(fs::file_size(objects.dataPath()), kSmallCapacity + 24u);
  EXPECT_EQ(sequenceOf(channel), 0u);
  EXPECT_TRUE(channel.writePacket(bytesOf("x")));
}

TEST(SharedChannel, ExistingRegionOfAnotherCapacityIsRefused) {
  struct Case {
    uint32_t capacity;
    const char* error;
  };
  const Case cases[] = {{kSmallCapacity - 1, "本机通信协议不兼容"},
                        {kSmallCapacity + 1, "本机共享缓冲大小不兼容"}};
  TestObjects objects("OtherCapacity");
  SharedChannel owner = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  ASSERT_EQ(owner.error, "");
  ASSERT_TRUE(owner.writePacket(bytesOf("kept")));
  const std::vector<uint8_t> before = regionBytes(owner);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    SharedChannel other = SharedChannel::open(objects.word_and_tag, c.capacity);
    EXPECT_EQ(other.error, c.error);
    EXPECT_EQ(other.capacity, 0u);
    EXPECT_EQ(regionBytes(owner), before);
    // The failed opening gave the lock back.
    EXPECT_EQ(owner.lock.acquire(0), platform::LockWait::acquired);
    owner.lock.release();
  }
}

TEST(SharedChannel, PacketOfCapacityFitsOneByteMoreIsRefused) {
  TestObjects objects("Capacity");
  SharedChannel writer = SharedChannel::open(objects.word_and_tag, 16);
  SharedChannel reader = SharedChannel::open(objects.word_and_tag, 16);
  ASSERT_EQ(writer.error, "");
  ASSERT_EQ(reader.error, "");
  const std::vector<uint8_t> full(16, 0xAB);
  ASSERT_TRUE(writer.writePacket(full));
  const std::vector<uint8_t> before = regionBytes(writer);
  EXPECT_FALSE(writer.writePacket(std::vector<uint8_t>(17, 0xCD)));
  EXPECT_EQ(regionBytes(writer), before);

  std::vector<uint8_t> buffer;
  uint64_t last_sequence = 0;
  EXPECT_TRUE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(buffer, full);
}

TEST(SharedChannel, EachPacketIsReadOnce) {
  TestObjects objects("ReadOnce");
  SharedChannel writer = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  SharedChannel reader = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  ASSERT_TRUE(writer.writePacket(bytesOf("first")));
  std::vector<uint8_t> buffer = bytesOf("a longer buffer to be replaced");
  uint64_t last_sequence = 0;
  EXPECT_TRUE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(buffer, bytesOf("first"));
  EXPECT_FALSE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(buffer, bytesOf("first"));

  ASSERT_TRUE(writer.writePacket(bytesOf("second")));
  EXPECT_TRUE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(buffer, bytesOf("second"));
  EXPECT_EQ(last_sequence, 2u);
}

TEST(SharedChannel, NewMeansAnotherSequenceAndANonEmptyPacket) {
  TestObjects objects("Sequence");
  SharedChannel writer = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  SharedChannel reader = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  std::vector<uint8_t> buffer;
  uint64_t last_sequence = 0;

  // No packet, whatever the sequence says.
  setSequence(writer, 7);
  EXPECT_FALSE(reader.readPacket(&buffer, &last_sequence));
  ASSERT_TRUE(writer.writePacket(std::vector<uint8_t>{}));
  EXPECT_FALSE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(last_sequence, 0u);

  ASSERT_TRUE(writer.writePacket(bytesOf("p")));
  setSequence(writer, 5);
  EXPECT_TRUE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(last_sequence, 5u);
  // A peer that started over counts from lower numbers: still new.
  setSequence(writer, 2);
  EXPECT_TRUE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(last_sequence, 2u);
  EXPECT_EQ(buffer, bytesOf("p"));
}

TEST(SharedChannel, BusyLockRefusesEveryOperation) {
  if (!kPosix) GTEST_SKIP() << "a Windows mutex is recursive within a thread";
  TestObjects objects("Busy");
  SharedChannel ours = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  SharedChannel peer = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  ASSERT_TRUE(ours.writePacket(bytesOf("old")));
  ASSERT_EQ(peer.lock.acquire(0), platform::LockWait::acquired);
  const std::vector<uint8_t> before = regionBytes(ours);

  std::vector<uint8_t> buffer;
  uint64_t last_sequence = 0;
  EXPECT_FALSE(ours.writePacket(bytesOf("new")));
  EXPECT_FALSE(ours.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(regionBytes(ours), before);
  EXPECT_EQ(last_sequence, 0u);
  // Opening waits its second, then gives up.
  EXPECT_EQ(SharedChannel::open(objects.word_and_tag, kSmallCapacity).error, "本机通信初始化忙");

  peer.lock.release();
  EXPECT_TRUE(ours.writePacket(bytesOf("new")));
  EXPECT_TRUE(ours.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(buffer, bytesOf("new"));
}

TEST(SharedChannel, FailedChannelRefusesEveryOperation) {
  SharedChannel channel = SharedChannel::open("ChannelTest.Unused", 0);
  ASSERT_EQ(channel.error, "本机通信容量无效");
  std::vector<uint8_t> buffer;
  uint64_t last_sequence = 0;
  EXPECT_FALSE(channel.writePacket(std::vector<uint8_t>{}));
  EXPECT_FALSE(channel.readPacket(&buffer, &last_sequence));
}

TEST(SharedChannel, AbandonedLockDropsThePacket) {
  TestObjects objects("Abandoned");
  SharedChannel writer = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  SharedChannel reader = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  ASSERT_TRUE(writer.writePacket(bytesOf("maybe half written")));
  ASSERT_EQ(
      test_support::runChildProcess("shared-channel-dies-holding-lock", {objects.word_and_tag}), 0);

  std::vector<uint8_t> buffer;
  uint64_t last_sequence = 0;
  EXPECT_FALSE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(sequenceOf(reader), 2u);
  EXPECT_EQ(lengthOf(reader), 0u);
  EXPECT_TRUE(buffer.empty());
  EXPECT_FALSE(reader.readPacket(&buffer, &last_sequence));

  ASSERT_TRUE(writer.writePacket(bytesOf("whole")));
  EXPECT_TRUE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(buffer, bytesOf("whole"));
  EXPECT_EQ(last_sequence, 3u);
}

// A reader that has the region's packet already finds that out without the lock:
// an abandoned lock is left to the next writer, and the next packet is read whole.
TEST(SharedChannel, AnUnchangedSequenceIsSeenWithoutTheLock) {
  TestObjects objects("Unchanged");
  SharedChannel writer = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  SharedChannel reader = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  ASSERT_TRUE(writer.writePacket(bytesOf("read once")));
  std::vector<uint8_t> buffer;
  uint64_t last_sequence = 0;
  ASSERT_TRUE(reader.readPacket(&buffer, &last_sequence));
  ASSERT_EQ(
      test_support::runChildProcess("shared-channel-dies-holding-lock", {objects.word_and_tag}), 0);

  EXPECT_FALSE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(sequenceOf(reader), 1u);  // not reset: the lock was not taken
  EXPECT_EQ(buffer, bytesOf("read once"));

  ASSERT_TRUE(writer.writePacket(bytesOf("next")));
  EXPECT_TRUE(reader.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(buffer, bytesOf("next"));
  EXPECT_EQ(last_sequence, 2u);
}

TEST(SharedChannel, CreatedObjectsAreOwnerOnlyWhateverTheUmask) {
  if (!kPosix) GTEST_SKIP() << "POSIX objects only";
  for (const char* umask : {"000", "277"}) {
    SCOPED_TRACE(umask);
    TestObjects objects(std::string("Mode") + umask);
    ASSERT_EQ(runChildWithUmask(umask, "shared-channel-opens", objects.word_and_tag), 0);
    const fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(objects.lockPath()).permissions(), owner_only);
    EXPECT_EQ(fs::status(objects.dataPath()).permissions(), owner_only);
  }
}

namespace {

// A region or lock that someone placed under our channel's name before us.
struct ForeignObject {
  const char* name;
  bool is_lock;
};
const ForeignObject kForeignObjects[] = {{"lock", true}, {"region", false}};

// Bytes that would pass every other check: a valid header and a packet, or a free lock.
std::vector<uint8_t> plausibleContent(bool is_lock) {
  if (is_lock) return std::vector<uint8_t>(8, 0);
  std::vector<uint8_t> bytes = {0x31, 0x4E, 0x52, 0x51, 100, 0, 0, 0, 3, 0, 0, 0,
                                0,    0,    0,    0,    9,   0, 0, 0, 0, 0, 0, 0};
  bytes.resize(24 + kSmallCapacity, 0x77);
  return bytes;
}

void expectRefusedUntouched(const TestObjects& objects, const ForeignObject& foreign) {
  const fs::path path = foreign.is_lock ? objects.lockPath() : objects.dataPath();
  const std::vector<uint8_t> before = fileBytes(path);
  SharedChannel channel = SharedChannel::open(objects.word_and_tag, kSmallCapacity);
  EXPECT_EQ(channel.error, "本机通信权限初始化失败");
  EXPECT_EQ(fileBytes(path), before);
  // A foreign lock stops the opening before the region is created.
  if (foreign.is_lock) {
    EXPECT_FALSE(fs::exists(objects.dataPath()));
  }
}

}  // namespace

TEST(SharedChannel, ObjectsOpenToOthersAreRefused) {
  if (!kPosix) GTEST_SKIP() << "POSIX objects only";
  for (const ForeignObject& foreign : kForeignObjects) {
    SCOPED_TRACE(foreign.name);
    TestObjects objects(std::string("OpenToAll") + foreign.name);
    const fs::path path = foreign.is_lock ? objects.lockPath() : objects.dataPath();
    writeFile(path, plausibleContent(foreign.is_lock));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read |
                              fs::perms::others_write);
    expectRefusedUntouched(objects, foreign);
  }
}

TEST(SharedChannel, ObjectsOfAnotherUserAreRefused) {
  if (!kPosix) GTEST_SKIP() << "POSIX objects only";
  if (channelUser() != "0") GTEST_SKIP() << "placing another user's object needs root";
  for (const ForeignObject& foreign : kForeignObjects) {
    SCOPED_TRACE(foreign.name);
    TestObjects objects(std::string("OtherUser") + foreign.name);
    const fs::path path = foreign.is_lock ? objects.lockPath() : objects.dataPath();
    writeFile(path, plausibleContent(foreign.is_lock));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(std::system(("chown 65534:65534 '" + path.string() + "'").c_str()), 0);
    expectRefusedUntouched(objects, foreign);
  }
}
