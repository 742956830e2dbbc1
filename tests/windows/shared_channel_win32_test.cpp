// The shared-memory channel on Windows: its object names, and the lock cases
// where a mutex belongs to a thread, so the other side is played by a thread.
// clang-format off
#include <windows.h>  // first: the headers below build on it
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge/shared_channel.h"
#include "platform/platform.h"
#include "support/scratch.h"
#include "support/win32/wine.h"

using bridge::SharedChannel;

namespace {

using test_support::bytesOf;
using test_support::channelUser;
using test_support::randomDecimal;
using test_support::regionBytes;
using test_support::underWine;
using test_support::widen;

// The random tail gives each run names of its own, so two runs do not meet in the same system-wide
// objects.
std::string wordAndTag(const std::string& test) {
  return "ChannelWin32Test." + test + "." + randomDecimal();
}

// Spells the expected prefix out by hand instead of asking the channel for it, so a change in the
// channel's naming shows up as a failure.
std::wstring objectBase(const std::string& word_and_tag) {
  return L"Local\\Quorin.1." + widen(channelUser()) + L"." + widen(word_and_tag);
}

// Starts at the last byte and shifts towards the first, so the byte at `at` ends up lowest: 31 4E
// 52 51 gives 0x51524E31. `size` must not exceed 8.
uint64_t littleEndian(const uint8_t* at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// Takes the channel's lock on another thread, as the other program would.
// end() releases it and lets the thread finish.
struct PeerThread {
  std::promise<platform::LockWait> taken;
  std::promise<void> finish;
  std::thread thread;

  explicit PeerThread(SharedChannel& channel) {
    // The future is drawn before the thread starts and moved into it. The thread also refers to
    // `channel` and to this struct, so both must stay where they are until end() has joined it.
    std::future<void> finish_signal = finish.get_future();
    thread = std::thread([&channel, this, f = std::move(finish_signal)]() mutable {
      // A Windows mutex lets its owning thread take it again, so a hold on the test's own thread
      // would refuse nothing. Taking and releasing both happen on this thread, because only the
      // owner can release.
      const platform::LockWait wait = channel.lock.acquire(0);
      taken.set_value(wait);
      f.wait();
      if (wait == platform::LockWait::acquired) channel.lock.release();
    });
  }
  // Blocks until the thread has tried the lock. Call it once: a promise hands out its future a
  // single time.
  platform::LockWait lockTaken() { return taken.get_future().get(); }
  void end() {
    // The signal must come before the join, since the thread waits for it and the join would
    // otherwise never return.
    finish.set_value();
    thread.join();
  }
};

}  // namespace

TEST(SharedChannelWin32, ObjectsAreNamedAfterTheUserWordAndTag) {
  const std::string word_and_tag = wordAndTag("Names");
  SharedChannel channel = SharedChannel::open(word_and_tag, 100);
  ASSERT_EQ(channel.error, "");
  const std::wstring base = objectBase(word_and_tag);
  // Opening, unlike creating, fails when the name does not exist, so a handle here proves that the
  // channel made the object. `channel` must still be open, as a named object goes away with its
  // last handle.
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, (base + L".lock").c_str());
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, (base + L".data").c_str());
  EXPECT_NE(mutex, nullptr);
  EXPECT_NE(mapping, nullptr);
  if (mapping != nullptr) {
    // The same region, header first: magic 31 4E 52 51, capacity 100.
    const auto* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 24));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(littleEndian(view, 4), 0x51524E31u);
    EXPECT_EQ(littleEndian(view + 4, 4), 100u);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
  }
  if (mutex != nullptr) CloseHandle(mutex);
}

TEST(SharedChannelWin32, LockHeldByThePeerRefusesEveryOperation) {
  const std::string word_and_tag = wordAndTag("Busy");
  SharedChannel ours = SharedChannel::open(word_and_tag, 100);
  SharedChannel peer = SharedChannel::open(word_and_tag, 100);
  ASSERT_EQ(ours.error, "");
  ASSERT_EQ(peer.error, "");
  // With a packet already there, the refused read below cannot be put down to an empty channel.
  ASSERT_TRUE(ours.writePacket(bytesOf("old")));

  PeerThread holder(peer);
  ASSERT_EQ(holder.lockTaken(), platform::LockWait::acquired);
  // Taken while the peer holds the lock, so the later comparison shows that the refused calls
  // changed no byte of the region.
  const std::vector<uint8_t> before = regionBytes(ours);
  std::vector<uint8_t> buffer;
  uint64_t last_sequence = 0;
  EXPECT_FALSE(ours.writePacket(bytesOf("new")));
  EXPECT_FALSE(ours.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(regionBytes(ours), before);
  EXPECT_EQ(last_sequence, 0u);
  // Opening waits its second, then gives up.
  EXPECT_EQ(SharedChannel::open(word_and_tag, 100).error, "本机通信初始化忙");
  holder.end();

  // The same calls succeed once the lock is free, which ties the refusals above to the lock alone.
  EXPECT_TRUE(ours.writePacket(bytesOf("new")));
  EXPECT_TRUE(ours.readPacket(&buffer, &last_sequence));
  EXPECT_EQ(buffer, bytesOf("new"));
}

TEST(SharedChannelWin32, ExistingMappingOfAnotherSizeIsRefused) {
  // 4072 + 24 bytes fill one page exactly; one byte more needs a second page.
  constexpr uint32_t kOnePage = 4096 - 24;
  struct Case {
    uint32_t capacity;
    const char* error;
  };
  // The first case needs 4071 + 24 = 4095 bytes, which still rounds up to the owner's one page, so
  // only the capacity in the header differs. The second needs 4097 bytes, hence two pages, and the
  // mapping itself is too small.
  const Case cases[] = {{kOnePage - 1, "本机通信协议不兼容"},
                        {kOnePage + 1, "本机共享缓冲大小不兼容"}};
  const std::string word_and_tag = wordAndTag("OtherSize");
  SharedChannel owner = SharedChannel::open(word_and_tag, kOnePage);
  ASSERT_EQ(owner.error, "");
  // Gives the region contents that an open which set it up afresh would visibly destroy.
  ASSERT_TRUE(owner.writePacket(bytesOf("kept")));
  const std::vector<uint8_t> before = regionBytes(owner);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    SharedChannel other = SharedChannel::open(word_and_tag, c.capacity);
    EXPECT_EQ(other.error, c.error);
    EXPECT_EQ(other.capacity, 0u);
    EXPECT_EQ(regionBytes(owner), before);
  }
}

TEST(SharedChannelWin32, ObjectsThatShutUsOutAreRefused) {
  const std::string word_and_tag = wordAndTag("ShutOut");
  PSECURITY_DESCRIPTOR system_only = nullptr;
  // The descriptor holds a single entry, full access for the SYSTEM account, and inherits none, so
  // a test run under an ordinary account is denied.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;GA;;;SY)", SDDL_REVISION_1, &system_only, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), system_only, FALSE};
  // The creator's own handle is granted regardless of the descriptor, so this call succeeds while
  // later opens by name are checked against it.
  HANDLE foreign = CreateMutexW(&attributes, FALSE, (objectBase(word_and_tag) + L".lock").c_str());
  LocalFree(system_only);
  ASSERT_NE(foreign, nullptr);

  SharedChannel channel = SharedChannel::open(word_and_tag, 100);
  // Closed only after the attempt, because this handle is what keeps the restricted mutex in
  // existence.
  CloseHandle(foreign);
  // Skips only when the open went through; under Wine an error is still checked below.
  if (underWine() && channel.error.empty()) {
    GTEST_SKIP() << "wine does not check the access rules of named objects";
  }
  EXPECT_EQ(channel.error, "本机通信权限初始化失败");
  EXPECT_EQ(channel.region.view, nullptr);
}
