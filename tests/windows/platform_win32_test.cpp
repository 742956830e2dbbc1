// The Windows platform layer where Windows differs from POSIX: the code page of
// command-line paths, thread-owned mutexes, the local object namespace, the
// access rules of the named objects and mappings that keep their own size.
// clang-format off
#include <windows.h>  // first: the headers below build on it
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/scratch.h"
#include "support/win32/wine.h"

namespace fs = std::filesystem;

namespace {

using test_support::randomDecimal;
using test_support::underWine;
using test_support::widen;

// Named objects can be seen by other processes, so the random part keeps runs at the same time
// from meeting in one object.
std::string scratchName(const std::string& test) {
  return "Quorin.PlatformWin32." + test + "." + randomDecimal();
}

// The DACL of a security descriptor or kernel object in SDDL form.
std::wstring daclText(PSECURITY_DESCRIPTOR descriptor) {
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    // A text that no expected rule matches, so a failed read shows up as a failed comparison in
    // the caller.
    return L"(unreadable)";
  }
  // Copied first, because the text belongs to the system's allocation that LocalFree gives back on
  // the next line.
  std::wstring result(text);
  LocalFree(text);
  return result;
}

std::wstring objectDaclText(HANDLE object) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Returns an error code, unlike the conversion above, which returns true or false; hence the
  // comparison with ERROR_SUCCESS. The descriptor it hands out is freed here once its text is
  // made.
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"(unreadable)";
  }
  std::wstring result = daclText(descriptor);
  LocalFree(descriptor);
  return result;
}

// Holds `lock` on another thread until the returned promise is set; the mutex
// belongs to that thread, as it would to another process.
struct LockHolder {
  // Set when the thread has tried to take the lock, whether or not it got it, so the constructor
  // cannot hang on a failed attempt.
  std::promise<void> taken;
  std::promise<void> finish;
  std::thread thread;

  // Returns only after the thread's attempt, so the caller can test the lock at once. The lock is
  // held by reference and must outlive the thread.
  LockHolder(platform::NamedLock& lock, bool release_before_ending) {
    // The future is taken before the thread starts and moved into it, so finish is touched
    // afterwards by end() alone.
    std::future<void> finish_signal = finish.get_future();
    thread =
        std::thread([&lock, release_before_ending, this, f = std::move(finish_signal)]() mutable {
          const platform::LockWait wait = lock.acquire(0);
          taken.set_value();
          if (wait != platform::LockWait::acquired) return;
          f.wait();
          // Without this release the thread ends as the owner, which makes Windows mark the mutex
          // as abandoned.
          if (release_before_ending) lock.release();
        });
    taken.get_future().wait();
  }
  // Must be called exactly once before the holder is destroyed: a second set_value() throws, and
  // destroying a thread that was not joined ends the program. After the join the lock is either
  // released or abandoned, with nothing left to race.
  void end() {
    finish.set_value();
    thread.join();
  }
};

}  // namespace

// Plain ASCII and the empty text convert alike under any of these code pages, so they are checked
// before the part that depends on the machine's settings.
TEST(PlatformWin32, CommandLinePathUsesTheCodePageOfTheFileFunctions) {
  fs::path path;
  ASSERT_TRUE(platform::pathFromCommandLine("dir\\sub", &path));
  EXPECT_EQ(path.native(), L"dir\\sub");
  ASSERT_TRUE(platform::pathFromCommandLine("", &path));
  EXPECT_TRUE(path.empty());

  if (GetACP() != 1252 || GetOEMCP() != 437) {
    GTEST_SKIP() << "needs the ANSI code page 1252 and the OEM code page 437";
  }
  // The byte 0x84 is U+201E in code page 1252 and U+00E4 in code page 437.
  ASSERT_TRUE(platform::pathFromCommandLine("a\x84", &path));
  EXPECT_EQ(path.native(), L"a\u201E");
  SetFileApisToOEM();
  // The switch to OEM holds for the whole process, so the result is only stored here and checked
  // after the switch back. An assertion in between could return early and leave later tests with
  // the wrong code page.
  const bool converted = platform::pathFromCommandLine("a\x84", &path);
  SetFileApisToANSI();
  ASSERT_TRUE(converted);
  EXPECT_EQ(path.native(), L"a\u00E4");
}

TEST(PlatformWin32, PathTextIsUtf8AndCodeUnitsAreTheWideOnes) {
  // The last name lies outside the basic plane: one character, four bytes in UTF-8 and the two
  // code units D83D DE00 in UTF-16. The expected text spells them as hex escapes because a
  // universal character name cannot stand for half a pair.
  const fs::path path(L"C:\\Lumetra\\\u89C6\u89C9\\\U0001F600");
  EXPECT_EQ(platform::pathToUtf8(path), "C:\\Lumetra\\\xE8\xA7\x86\xE8\xA7\x89\\\xF0\x9F\x98\x80");
  EXPECT_EQ(platform::pathCodeUnits(path),
            std::u16string(u"C:\\Lumetra\\\u89C6\u89C9\\\xD83D\xDE00"));
}

TEST(PlatformWin32, NormalisePathFallsBackToTheTextWhenTheDiskCannotBeAsked) {
  // "<" and "|" are not allowed in Windows names: probing fails, the text does not.
  fs::path normalised;
  // The relative name must still come back as an absolute path with its last part unchanged.
  ASSERT_TRUE(platform::normalisePath(fs::path(L"no<such|dir"), &normalised));
  EXPECT_TRUE(normalised.is_absolute());
  EXPECT_EQ(normalised.filename(), fs::path(L"no<such|dir"));
}

// The vision application names its channels after the system's final path of
// its directory; a directory reached another way must give the same path.
TEST(PlatformWin32, NormalisedDirectoryIsTheSystemsFinalPath) {
  const fs::path base = fs::temp_directory_path() / widen(scratchName("FinalPath"));
  fs::create_directories(base / L"Vision Dir");
  fs::path canonical_base;
  // The temporary directory may itself be reached by a short name or a link. The expected paths
  // are therefore built on its normalised form, while the inputs use the form as given.
  ASSERT_TRUE(platform::normalisePath(base, &canonical_base));
  const fs::path vision = canonical_base / L"Vision Dir";
  struct Case {
    const char* name;
    fs::path path;
    fs::path expected;
  };
  // Existing parts take their spelling from the disk, so "VISION dir" becomes "Vision Dir". Parts
  // that do not exist have no such spelling and keep the one given, and a ".." after a missing
  // part simply removes it.
  std::vector<Case> cases = {
      {"as on the disk", base / L"Vision Dir", vision},
      {"case taken from the disk", base / L"VISION dir", vision},
      {"missing rest appended as given", base / L"vision DIR" / L"Not" / L"There",
       vision / L"Not" / L"There"},
      {"dot-dot after a missing name", base / L"vision dir" / L"Gone" / L"..", vision},
  };
  // A symbolic link where the system follows it: wine makes one but reports the
  // link's own name as the final path.
  if (!underWine() && CreateSymbolicLinkW((base / L"Link").c_str(), (base / L"Vision Dir").c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY |
                                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    cases.push_back({"through a symbolic link", base / L"Link", vision});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path normalised;
    ASSERT_TRUE(platform::normalisePath(c.path, &normalised));
    // Compares the native text, so that a difference in separators or case cannot slip through.
    EXPECT_EQ(normalised.native(), c.expected.native());
  }
  std::error_code ignored;
  // The overload with an error code does not throw, so a failed clean-up does not fail the test.
  fs::remove_all(base, ignored);
}

TEST(PlatformWin32, ExecutableDirectoryIsAbsoluteWithoutTrailingSeparator) {
  const fs::path directory = platform::executableDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_TRUE(directory.is_absolute());
  const std::wstring& text = directory.native();
  // A drive's root keeps its separator, as in "C:\", so the rule about the last character applies
  // below the root only.
  if (directory != directory.root_path()) {
    EXPECT_NE(text.back(), L'\\');
    EXPECT_NE(text.back(), L'/');
  }
  wchar_t module[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
  EXPECT_EQ(directory, fs::path(module).parent_path());
}

// The lock is held on another thread because a Windows mutex lets its owning thread take it again,
// even through a second handle; on one thread the attempt would succeed.
TEST(PlatformWin32, MutexHeldByAnotherThreadIsBusy) {
  const std::string name = scratchName("Busy");
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  platform::NamedLock ours, theirs;
  ASSERT_EQ(ours.open(name, security), platform::ObjectOpen::ok);
  ASSERT_EQ(theirs.open(name, security), platform::ObjectOpen::ok);

  LockHolder holder(theirs, /*release_before_ending=*/true);
  EXPECT_EQ(ours.acquire(0), platform::LockWait::busy);
  // With a wait of 20 ms the attempt runs into its time limit and must give the same answer as one
  // that does not wait.
  EXPECT_EQ(ours.acquire(20), platform::LockWait::busy);
  ours.release();  // not ours to release: the holder keeps it
  EXPECT_EQ(ours.acquire(0), platform::LockWait::busy);
  // Joins the thread, so the release has happened before the next attempt, which does not wait.
  holder.end();

  EXPECT_EQ(ours.acquire(0), platform::LockWait::acquired);
  ours.release();
}

TEST(PlatformWin32, MutexOfAThreadThatEndedHoldingItIsAbandoned) {
  const std::string name = scratchName("Abandoned");
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  platform::NamedLock survivor, holder_lock;
  ASSERT_EQ(survivor.open(name, security), platform::ObjectOpen::ok);
  ASSERT_EQ(holder_lock.open(name, security), platform::ObjectOpen::ok);

  // The thread ends still owning the mutex. Both handles remain open, so the object lives on and
  // can report what happened.
  LockHolder holder(holder_lock, /*release_before_ending=*/false);
  holder.end();
  // "Abandoned" still hands over the lock, so the survivor has to release it like any other. The
  // state is reported once: the next attempt is an ordinary success.
  EXPECT_EQ(survivor.acquire(0), platform::LockWait::abandoned);
  survivor.release();
  EXPECT_EQ(survivor.acquire(0), platform::LockWait::acquired);
  survivor.release();
}

TEST(PlatformWin32, ObjectsLiveInTheLocalNamespaceUnderTheirWideNames) {
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  // "测试" in UTF-8 becomes the two UTF-16 units 6D4B 8BD5.
  const std::string number = randomDecimal();
  const std::string name = "Quorin.PlatformWin32.\xE6\xB5\x8B\xE8\xAF\x95." + number;
  // The expected name is spelled out in full and opened with plain Windows calls, so a wrong
  // prefix or text conversion in the platform layer cannot hide by being used on both sides.
  const std::wstring wide = L"Local\\Quorin.PlatformWin32.\u6D4B\u8BD5." + widen(number);

  platform::NamedLock lock;
  ASSERT_EQ(lock.open(name + ".lock", security), platform::ObjectOpen::ok);
  // The object is found only while the lock above still has it open. A null handle means that no
  // object has this name.
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, (wide + L".lock").c_str());
  EXPECT_NE(mutex, nullptr);
  if (mutex != nullptr) CloseHandle(mutex);

  platform::SharedRegion region;
  ASSERT_EQ(region.open(name + ".data", 4096, security), platform::RegionOpen::created);
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, (wide + L".data").c_str());
  EXPECT_NE(mapping, nullptr);
  if (mapping != nullptr) CloseHandle(mapping);
}

TEST(PlatformWin32, ObjectsGrantEverythingToSystemAndTheUserOnly) {
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  // rfind with position 0 tests for a prefix. The user's identifier is put into the expected rules
  // below, so the test stops here if it is not one.
  ASSERT_EQ(security.user.rfind("S-1-", 0), 0u) << security.user;
  ASSERT_NE(security.descriptor, nullptr);
  // In this notation P shuts out inherited rules, each bracket is one entry, A allows, GA is full
  // access and SY is LocalSystem. The order of the entries counts in this comparison.
  const std::wstring expected = L"D:P(A;;GA;;;SY)(A;;GA;;;" + widen(security.user) + L")";
  EXPECT_EQ(daclText(security.descriptor), expected);

  const std::string name = scratchName("Dacl");
  platform::NamedLock lock;
  platform::SharedRegion region;
  ASSERT_EQ(lock.open(name + ".lock", security), platform::ObjectOpen::ok);
  ASSERT_EQ(region.open(name + ".data", 4096, security), platform::RegionOpen::created);
  // Stored as granted: GENERIC_ALL shows as the objects' own full access rights.
  const std::wstring mutex_dacl = objectDaclText(reinterpret_cast<HANDLE>(lock.native));
  const std::wstring mapping_dacl = objectDaclText(reinterpret_cast<HANDLE>(region.native));
  for (const std::wstring& dacl : {mutex_dacl, mapping_dacl}) {
    SCOPED_TRACE(std::string(dacl.begin(), dacl.end()));
    // The access rights in the middle differ between a mutex and a mapping, so the text is checked
    // in parts: protected, one entry for each of the two accounts, and nothing more.
    EXPECT_EQ(dacl.rfind(L"D:P(A;;", 0), 0u);
    EXPECT_NE(dacl.find(L";;;SY)"), std::wstring::npos);
    EXPECT_NE(dacl.find(L";;;" + widen(security.user) + L")"), std::wstring::npos);
    // Each entry opens with one bracket, so a count of two shows that no third account was let in.
    EXPECT_EQ(std::count(dacl.begin(), dacl.end(), L'('), 2);
  }
}

TEST(PlatformWin32, ObjectsThatShutUsOutAreDenied) {
  // Placed first by someone whose rules grant only LocalSystem.
  const std::string name = scratchName("Denied");
  PSECURITY_DESCRIPTOR system_only = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;GA;;;SY)", SDDL_REVISION_1, &system_only, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), system_only, FALSE};
  HANDLE foreign_mutex =
      CreateMutexW(&attributes, FALSE, (L"Local\\" + widen(name) + L".lock").c_str());
  HANDLE foreign_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                              4096, (L"Local\\" + widen(name) + L".data").c_str());
  // The objects keep their own copy of the rules, so the descriptor can go as soon as both are
  // made.
  LocalFree(system_only);
  ASSERT_NE(foreign_mutex, nullptr);
  ASSERT_NE(foreign_mapping, nullptr);

  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  platform::NamedLock lock;
  platform::SharedRegion region;
  // Both results are stored and the foreign handles closed before anything is checked, so no early
  // return leaves the handles open.
  const platform::ObjectOpen lock_opened = lock.open(name + ".lock", security);
  const platform::RegionOpen region_opened = region.open(name + ".data", 4096, security);
  CloseHandle(foreign_mutex);
  CloseHandle(foreign_mapping);
  // The skip depends on the result as well as on wine: where access was in fact denied, the checks
  // below still run.
  if (underWine() && lock_opened == platform::ObjectOpen::ok) {
    GTEST_SKIP() << "wine does not check the access rules of named objects";
  }
  EXPECT_EQ(lock_opened, platform::ObjectOpen::denied);
  EXPECT_EQ(region_opened, platform::RegionOpen::denied);
  // A denied open must leave both objects as if never opened, with no handle or view for later
  // code to use by mistake.
  EXPECT_FALSE(lock.isOpen());
  EXPECT_EQ(region.view, nullptr);
}

// The first opener fixes the size of a mapping. A later one may ask for less, but asking for more
// has to fail instead of giving a view that ends too early.
TEST(PlatformWin32, MappingKeepsItsSizeForLaterOpeners) {
  constexpr size_t kPage = 4096;
  const std::string name = scratchName("Region");
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  platform::SharedRegion first, second, larger;
  ASSERT_EQ(first.open(name, 2 * kPage, security), platform::RegionOpen::created);
  ASSERT_EQ(second.open(name, kPage, security), platform::RegionOpen::existed);
  // One byte into the next page (wine lets a view overrun its section within a page).
  EXPECT_EQ(larger.open(name, 2 * kPage + 1, security), platform::RegionOpen::too_small);
  EXPECT_EQ(larger.view, nullptr);
  EXPECT_EQ(larger.size, 0u);

  // Offset 4095 is the last byte that the smaller view covers; the value written through one view
  // must appear in the other.
  first.view[kPage - 1] = 0x5A;
  EXPECT_EQ(second.view[kPage - 1], 0x5A);
  // The size is what this opener asked for, one page, and not the two pages that the mapping has.
  EXPECT_EQ(second.size, kPage);
}

TEST(PlatformWin32, MappingVanishesWithItsLastHandle) {
  const std::string name = scratchName("Vanish");
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  {
    platform::SharedRegion region;
    ASSERT_EQ(region.open(name, 4096, security), platform::RegionOpen::created);
    // Leaves a mark, so that a mapping that survived the block would be noticed by its content as
    // well as by the open result.
    region.view[0] = 1;
  }
  platform::SharedRegion again;
  // The region's destructor closed the last handle at the end of the block. Opening the same name
  // therefore makes a new mapping, which Windows fills with zeros.
  ASSERT_EQ(again.open(name, 4096, security), platform::RegionOpen::created);
  EXPECT_EQ(again.view[0], 0);
}

// The audit file: made with the objects' access rules, the user and LocalSystem only.
// The audit file is never reached through a reparse point, and a file others may
// write to is refused.
TEST(PlatformWin32, AppendFileRefusesLinksAndFilesOthersMayWrite) {
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  const fs::path base = fs::temp_directory_path() / scratchName("AuditSafe");
  const fs::path target = base.string() + ".target.log";
  const fs::path link = base.string() + ".link.log";
  const fs::path shared = base.string() + ".shared.log";
  {
    platform::AppendFile file;
    ASSERT_EQ(file.open(target, security), platform::FileOpen::created);
    // The known content is read back at the end, which shows that the refused open through the
    // link left the target unchanged. The block closes the file first.
    ASSERT_TRUE(file.append("kept\n", 5));
  }
  // Wine reports a symbolic link made that is not there.
  const bool linked = CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES &&
                      (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (linked) {
    platform::AppendFile file;
    EXPECT_EQ(file.open(link, security), platform::FileOpen::link);
    EXPECT_FALSE(file.isOpen());
    // Removes the link itself and not the file it points to, which is still needed below.
    fs::remove(link);
  } else {
    std::cout << "no symbolic link could be made here (" << GetLastError()
              << "): the reparse point case is not tested\n";
  }
  {
    // Everyone may write: made with a descriptor that says so.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // WD stands for Everyone, so this file grants full access beyond the user and LocalSystem.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;GA;;;SY)(A;;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    // Opened without sharing, so this handle has to be closed before the platform layer tries to
    // open the file.
    HANDLE file = CreateFileW(shared.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    platform::AppendFile opened;
    const platform::FileOpen state = opened.open(shared, security);
    // Under wine a plain "existed" is accepted too; on Windows the open has to be refused for its
    // access rules.
    if (!(underWine() && state == platform::FileOpen::existed)) {
      EXPECT_EQ(state, platform::FileOpen::open_to_others);
    }
    opened.close();  // Windows removes no file that is open
    fs::remove(shared);
  }
  std::ifstream in(target, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the removal, because Windows would refuse to delete the file while this stream
  // has it open.
  in.close();
  EXPECT_EQ(text, "kept\n");
  fs::remove(target);
}

// Both inputs are widely published test vectors. Looking at the first and last of the 32 bytes is
// enough to notice a digest that is cut short or reversed.
TEST(PlatformWin32, Sha256ByTheSystemsCryptography) {
  platform::Sha256Digest digest{};
  ASSERT_TRUE(platform::sha256("abc", 3, &digest));
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[31], 0xad);
  // Writes into the digest used above, so the old bytes ba and ad have to be replaced by 5b and
  // 43.
  ASSERT_TRUE(platform::hmacSha256("Jefe", 4, "what do ya want for nothing?", 28, &digest));
  EXPECT_EQ(digest[0], 0x5b);
  EXPECT_EQ(digest[31], 0x43);
}

TEST(PlatformWin32, AppendFileGrantsEverythingToSystemAndTheUserOnly) {
  platform::ChannelSecurity security;
  ASSERT_EQ(platform::makeChannelSecurity(&security), platform::SecurityStatus::ok);
  const fs::path path = fs::temp_directory_path() / (scratchName("Audit") + ".log");
  {
    platform::AppendFile file;
    ASSERT_EQ(file.open(path, security), platform::FileOpen::created);
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = path.wstring();  // some headers take a non-const name
  const DWORD read = GetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (read != ERROR_SUCCESS && underWine()) {
    // Removed before the skip, which leaves the test at once.
    fs::remove(path);
    GTEST_SKIP() << "wine keeps no access rules for this file";
  }
  ASSERT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS));
  // The text is a copy, so the descriptor and the file can both go before the checks on it.
  const std::wstring dacl = daclText(descriptor);
  LocalFree(descriptor);
  fs::remove(path);
  SCOPED_TRACE(std::string(dacl.begin(), dacl.end()));
  // Wine keeps a file's two entries but not the flag that shuts inheritance out.
  EXPECT_EQ(dacl.rfind(underWine() ? L"D:(A;;" : L"D:P(A;;", 0), 0u);
  EXPECT_NE(dacl.find(L";;;SY)"), std::wstring::npos);
  EXPECT_NE(dacl.find(L";;;" + widen(security.user) + L")"), std::wstring::npos);
  // As with the named objects, two brackets mean two entries, the user's and LocalSystem's, and no
  // further one.
  EXPECT_EQ(std::count(dacl.begin(), dacl.end(), L'('), 2);
}
