// The platform layer as the rest of the system relies on it: path code units,
// Base64, path normalisation, the clocks, and the named lock and region.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

using test_support::randomDecimal;

// Paths are bytes and the named objects live in /dev/shm; a Windows build keeps
// wide paths and kernel objects instead.
constexpr bool kPosix = fs::path::preferred_separator == '/';

// A name for this test's shared objects; on POSIX the objects are removed when the
// test ends (the product itself never removes them).
struct ScratchName {
  // Has no leading slash, which lets the destructor's `/` append it to /dev/shm; an absolute
  // right-hand side would replace the directory.
  std::string name;
  // The random suffix keeps runs apart: an object left by a crashed run, or held by a parallel
  // one, would turn an expected "created" or "missing" into something else.
  explicit ScratchName(const std::string& test)
      : name("Quorin.PlatformTest." + test + "." + randomDecimal()) {}
  // The tests declare this object before their locks and regions, so it is destroyed after them
  // and the name goes away once the handles are closed.
  ~ScratchName() {
    // The error_code overload does not throw, which matters in a destructor, and a name that was
    // never created or has no file under /dev/shm passes quietly.
    std::error_code ignored;
    fs::remove(fs::path("/dev/shm") / name, ignored);
  }
};

}  // namespace

// Well-formed UTF-8 becomes UTF-16, while each byte of a malformed sequence becomes one unit of
// the same value. U+1F600 minus 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D and its
// lower ten 0x200 give 0xDE00.
TEST(Platform, PathCodeUnitsDecodeUtf8AndKeepStrayBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string units;
    bool valid_utf8 = true;  // else only a POSIX path can hold the bytes
  };
  // Two literals are joined from pieces because a hex escape takes every hex digit that follows:
  // "\xFFb" would be read as one oversized escape instead of the byte 0xFF and the letter b.
  const Case cases[] = {
      {"ascii", "/opt/Abc", u"/opt/Abc"},
      {"two-byte letter", "\xC3\x84", {0x00C4}},
      {"three-byte letter", "\xE8\xA7\x86", {0x89C6}},
      {"above U+FFFF as a surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"stray byte", std::string("a\xFF") + "b", {u'a', 0x00FF, u'b'}, false},
      {"lone continuation", "\x80", {0x0080}, false},
      {"overlong slash", "\xC0\xAF", {0x00C0, 0x00AF}, false},
      {"overlong three-byte", "\xE0\x80\xAF", {0x00E0, 0x0080, 0x00AF}, false},
      {"encoded surrogate", "\xED\xA0\x80", {0x00ED, 0x00A0, 0x0080}, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {0x00F4, 0x0090, 0x0080, 0x0080}, false},
      {"cut sequence then ascii", std::string("\xE8\xA7") + "A", {0x00E8, 0x00A7, u'A'}, false},
      {"cut sequence at the end", "x\xF0\x9F\x98", {u'x', 0x00F0, 0x009F, 0x0098}, false},
  };

  for (const Case& c : cases) {
    if (!c.valid_utf8 && !kPosix) continue;
    SCOPED_TRACE(c.name);
    // u8path decodes UTF-8 on every platform, whereas the plain constructor takes the native
    // narrow encoding; on POSIX that means the bytes go in unchanged, which the malformed cases
    // need.
    fs::path path = c.valid_utf8 ? fs::u8path(c.bytes) : fs::path(c.bytes);
    EXPECT_EQ(platform::pathCodeUnits(path), c.units);
  }
}

// Covers all three remainders of the length modulo 3. For "f", 0x66 is 01100110: the first six
// bits are 25 (Z), the last two padded with zeros are 32 (g), and "==" fills the group.
TEST(Platform, Base64MatchesRfc4648) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The binary inputs give their length explicitly, since a string built from "\x00\x00" alone
  // would stop at the first zero and be empty. FB FF BF splits into 62, 63, 62, 63 and so reaches
  // both non-alphanumeric symbols.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},
      {std::string("\x00\x00", 2), "AAA="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string text = "data,";
    ASSERT_TRUE(platform::appendBase64(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                       c.bytes.size(), &text));
    EXPECT_EQ(text, "data," + c.text);  // appended to what was there
  }
  // Long input: one line, no breaks.
  std::vector<uint8_t> zeros(300, 0);
  std::string text;
  ASSERT_TRUE(platform::appendBase64(zeros.data(), zeros.size(), &text));
  // 300 bytes are 100 full groups of three, so 400 characters without padding, and six zero bits
  // encode as A.
  EXPECT_EQ(text, std::string(400, 'A'));
}

TEST(Platform, NormalisePathMakesMissingRelativePathsAbsolute) {
  const std::string missing = "no-such-directory-" + randomDecimal();
  fs::path normalised;
  ASSERT_TRUE(platform::normalisePath(fs::path(missing) / "sub" / ".." / "leaf", &normalised));
  // canonical() needs an existing path, so it is applied to the current directory alone and the
  // missing tail is appended as text. "sub/.." has to cancel although neither directory exists.
  EXPECT_EQ(normalised, fs::canonical(fs::current_path()) / missing / "leaf");
}

// The expected paths start from canonical(root) because the temporary directory may itself be
// reached through a symlink. From root/a/b, two ".." steps lead back to root, and the final "c"
// need not exist.
TEST(Platform, NormalisePathResolvesDotDotThroughExistingDirectories) {
  const fs::path root = fs::temp_directory_path() / ("platform-test-" + randomDecimal());
  fs::create_directories(root / "a" / "b");
  fs::path normalised;
  EXPECT_TRUE(platform::normalisePath(root / "a" / "b" / ".." / ".." / "c", &normalised));
  EXPECT_EQ(normalised, fs::canonical(root) / "c");
  EXPECT_TRUE(platform::normalisePath(root / "a" / "." / "b", &normalised));
  EXPECT_EQ(normalised, fs::canonical(root / "a" / "b"));
  // Reached even when a comparison above fails, because those are EXPECT checks, which do not
  // leave the test.
  fs::remove_all(root);
}

TEST(Platform, ExecutableDirectoryHoldsTheRunningBinary) {
  fs::path directory = platform::executableDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_TRUE(directory.is_absolute());
  // Both sides are resolved before comparing, so a symlink or relative part in either spelling
  // makes no difference.
  EXPECT_EQ(fs::canonical(directory),
            fs::canonical(fs::absolute(test_support::selfPath())).parent_path());
}

TEST(Platform, CommandLinePathKeepsItsBytes) {
  if (!kPosix) GTEST_SKIP() << "Windows converts with the file functions' code page";
  // 0xFF and 0xFE occur in no valid UTF-8 text, so any conversion through Unicode on the way would
  // change or reject this argument.
  const std::string argument = "dir\xFF\xFE/sub";
  fs::path path;
  ASSERT_TRUE(platform::pathFromCommandLine(argument, &path));
  EXPECT_EQ(path.string(), argument);
}

TEST(Platform, RandomBytesFillTheWholeBuffer) {
  // Zeroed buffers of 1,048,576 bytes make an unfilled part recognisable. The comparison of the
  // two would pass even if just their first bytes were random, hence the separate look at the last
  // 64.
  std::vector<uint8_t> first(1 << 20, 0), second(1 << 20, 0);
  ASSERT_TRUE(platform::randomBytes(first.data(), first.size()));
  ASSERT_TRUE(platform::randomBytes(second.data(), second.size()));
  EXPECT_NE(first, second);
  // The tail is filled too (a short read must be continued).
  std::vector<uint8_t> tail(first.end() - 64, first.end());
  EXPECT_NE(tail, std::vector<uint8_t>(64, 0));
}

TEST(Platform, SystemTickCountsMillisecondsSinceBoot) {
  if (!kPosix) GTEST_SKIP() << "the kernel's uptime is a Linux file";
  std::ifstream uptime_file("/proc/uptime");
  double uptime_seconds = 0;
  if (!(uptime_file >> uptime_seconds)) GTEST_SKIP() << "no /proc/uptime";
  // The file gives seconds and the tick milliseconds. The tolerance of two seconds absorbs the
  // delay between the two readings.
  const double tick_seconds = static_cast<double>(platform::systemTick()) / 1000.0;
  EXPECT_NEAR(tick_seconds, uptime_seconds, 2.0);
}

TEST(Platform, ChannelUserIsTheUidInDecimal) {
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  // Skipped after the security was made, so that its creation is still checked on Windows.
  if (!kPosix) GTEST_SKIP() << "Windows names carry a SID";
  // An empty string would pass the digit check below, since find_first_not_of then finds nothing.
  ASSERT_FALSE(security.user.empty());
  EXPECT_EQ(security.user.find_first_not_of("0123456789"), std::string::npos);
  // Requires the one canonical spelling: "0" and "1000" pass, "01000" does not. The user becomes
  // comparable as plain text, as the inspection test does with facts.owner.
  EXPECT_TRUE(security.user == "0" || security.user[0] != '0');
}

// Within one thread a Windows mutex is recursive, so these run on POSIX only, where
// every opening of the lock is a holder of its own.
TEST(Platform, NamedLockExcludesEveryOtherOpener) {
  if (!kPosix) GTEST_SKIP() << "a Windows mutex is recursive within a thread";
  ScratchName scratch("Exclusive");
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  // Two openings in one thread stand in for two processes, so a waiting acquire can never be
  // satisfied midway: the holder is the thread that waits.
  platform::NamedLock first, second;
  ASSERT_EQ(first.open(scratch.name, security), platform::ObjectOpen::ok);
  ASSERT_EQ(second.open(scratch.name, security), platform::ObjectOpen::ok);

  EXPECT_EQ(first.acquire(0), platform::LockWait::acquired);
  EXPECT_EQ(second.acquire(0), platform::LockWait::busy);
  // A wait that runs out reports busy, just like the attempt with no wait.
  EXPECT_EQ(second.acquire(20), platform::LockWait::busy);
  second.release();  // not held here: changes nothing
  EXPECT_EQ(second.acquire(0), platform::LockWait::busy);

  // A moved lock is still held by its new owner; the old one is closed.
  platform::NamedLock moved(std::move(first));
  EXPECT_FALSE(first.isOpen());
  // The lock then passes back and forth. Both later results are acquired and not abandoned, which
  // shows that the move and the ordinary releases left no mark of a lost holder.
  moved.release();
  EXPECT_EQ(second.acquire(0), platform::LockWait::acquired);
  second.release();
  EXPECT_EQ(moved.acquire(0), platform::LockWait::acquired);
  moved.release();
}

TEST(Platform, NamedLockClosedWhileHeldIsAbandoned) {
  if (!kPosix) GTEST_SKIP() << "a Windows mutex is recursive within a thread";
  ScratchName scratch("Abandoned");
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  platform::NamedLock survivor;
  ASSERT_EQ(survivor.open(scratch.name, security), platform::ObjectOpen::ok);
  {
    // The inner scope ends with the lock still held, so the destructor closes it without a
    // release, much as a dying process would.
    platform::NamedLock holder;
    ASSERT_EQ(holder.open(scratch.name, security), platform::ObjectOpen::ok);
    ASSERT_EQ(holder.acquire(0), platform::LockWait::acquired);
    // Releasing a lock that another holds must not clear the holder's mark.
    survivor.release();
  }
  // Abandoned still means that the caller now owns the lock, so it must be released. The report
  // comes once: after this clean release the next acquire is an ordinary one.
  EXPECT_EQ(survivor.acquire(0), platform::LockWait::abandoned);
  survivor.release();
  EXPECT_EQ(survivor.acquire(0), platform::LockWait::acquired);
  survivor.release();
}

TEST(Platform, SharedRegionIsCreatedOnceAndSharedByEveryOpener) {
  ScratchName scratch("Region");
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  platform::SharedRegion first, second, larger;
  // The creator fixes the size at 64. A later opener may ask for less and gets a view of the size
  // it asked for, but 65 is refused and leaves the view null.
  ASSERT_EQ(first.open(scratch.name, 64, security), platform::RegionOpen::created);
  ASSERT_EQ(second.open(scratch.name, 32, security), platform::RegionOpen::existed);
  EXPECT_EQ(larger.open(scratch.name, 65, security), platform::RegionOpen::too_small);
  EXPECT_EQ(larger.view, nullptr);

  // Index 31 is the last byte of the smaller view, so the two mappings are compared at its far
  // edge.
  first.view[31] = 0x5A;
  EXPECT_EQ(second.view[31], 0x5A);
  platform::SharedRegion moved(std::move(second));
  EXPECT_EQ(second.view, nullptr);
  EXPECT_EQ(moved.size, 32u);
  EXPECT_EQ(moved.view[31], 0x5A);
}

TEST(Platform, InspectingAnObjectNeitherCreatesNorChangesIt) {
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  // The native name carries a platform prefix that callers do not pass to open(). It is reported
  // even for an object that does not exist.
  const std::string prefix = kPosix ? "/" : "Local\\";
  for (platform::ObjectKind kind : {platform::ObjectKind::lock, platform::ObjectKind::region}) {
    const bool is_lock = kind == platform::ObjectKind::lock;
    SCOPED_TRACE(is_lock ? "lock" : "region");
    ScratchName scratch(is_lock ? "InspectLock" : "InspectRegion");

    platform::ObjectFacts facts = platform::inspectNamedObject(scratch.name, kind);
    EXPECT_EQ(facts.state, platform::ObjectState::missing);
    EXPECT_EQ(facts.native_name, prefix + scratch.name);
    // Looking did not create it.
    EXPECT_EQ(platform::inspectNamedObject(scratch.name, kind).state,
              platform::ObjectState::missing);

    // Both are declared outside the branch so that the opened one lives until the end of the
    // iteration; the other stays unopened.
    platform::NamedLock lock;
    platform::SharedRegion region;
    if (is_lock) {
      ASSERT_EQ(lock.open(scratch.name, security), platform::ObjectOpen::ok);
    } else {
      ASSERT_EQ(region.open(scratch.name, 64, security), platform::RegionOpen::created);
      // A mark that is read back after the inspection, to show that the contents were left alone.
      region.view[0] = 0x5A;
    }
    facts = platform::inspectNamedObject(scratch.name, kind);
    EXPECT_EQ(facts.state, platform::ObjectState::usable);
    EXPECT_EQ(facts.native_name, prefix + scratch.name);
    if (kPosix) {
      EXPECT_EQ(facts.owner, security.user);
      EXPECT_EQ(facts.access, "0600");
      EXPECT_EQ(facts.size, is_lock ? 8u : 64u);
    }
    if (is_lock) {
      // Not taken by the inspection.
      EXPECT_EQ(lock.acquire(0), platform::LockWait::acquired);
      lock.release();
    } else {
      EXPECT_EQ(region.view[0], 0x5A);
    }
  }
}
