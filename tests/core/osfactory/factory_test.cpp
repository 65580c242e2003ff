// The factory: current-factory lifecycle, locks, temporary names, the
// temporary directory, OS version, local time and registry readers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "core/localeinfo.h"
#include "core/osfwin32.h"
#include "factory_fixture.h"
#include "platform/classlib/flavour.h"
#include "platform/os/registry.h"

namespace {

// The graphics library's lock: an engine semaphore whose Wait does nothing.
// Counts what the tests need to see.
class EngineSemaphoreLockDouble : public GLock {
 public:
  // Keeps a pointer to the factory's counter, not a copy, so all locks of one factory add to the
  // same total and none may be acquired after that factory is gone.
  explicit EngineSemaphoreLockDouble(std::atomic<int>* acquires) : acquires_(acquires) {}
  int32_t Release() override {
    mutex_.unlock();
    return 0;
  }
  // Counts before it blocks, so the total includes threads still waiting for the mutex, not just
  // those that got it.
  int32_t Acquire() override {
    ++*acquires_;
    mutex_.lock();
    return 0;
  }

 private:
  // Not owned; it points into the KernelFactoryDouble that made the lock.
  std::atomic<int>* acquires_;
  std::mutex mutex_;
};

// The kernel factory as far as this layer needs it: engine-semaphore locks and
// the base behaviour for everything else.
class KernelFactoryDouble : public GOSFactory {
 public:
  // The master lock is made in this constructor body, where the virtual NewLock call already
  // reaches the override below and both counters are initialised. That is why made is 1 as soon as
  // the factory exists.
  KernelFactoryDouble() { CreateMasterLock(); }
  GLock* NewLock() override {
    ++made;
    return new EngineSemaphoreLockDouble(&acquires);
  }
  // Locks made so far, the master lock included. Both counters are atomic because the tests create
  // and acquire locks from several threads.
  std::atomic<int> made{0};
  std::atomic<int> acquires{0};
};

// Inherits a new state store for each test and a tear-down that deletes the current factory, so
// the tests can leave the factories they create with new undeleted.
class FactoryTest : public StoreFixture {};

TEST_F(FactoryTest, NewFactoryReplacesTheCurrentOne) {
  EXPECT_EQ(GetOSFactory(), nullptr);
  TestFactory& first = MakeFactory();
  EXPECT_EQ(GetOSFactory(), &first);
  auto* second = new KernelFactoryDouble;  // deletes the first
  // From here on the reference to the first factory dangles and must not be used.
  EXPECT_EQ(GetOSFactory(), second);
  DeleteOSFactory();
  EXPECT_EQ(GetOSFactory(), nullptr);
}

TEST_F(FactoryTest, CreateLockOnceMakesOneLockUnderTheMasterLock) {
  auto* factory = new KernelFactoryDouble;
  ASSERT_EQ(factory->made.load(), 1);  // the master lock
  GLock* lock = nullptr;
  factory->CreateLockOnce(&lock);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(factory->made.load(), 2);
  // The single acquire is the master lock, taken while the new lock is made; the new lock itself
  // is returned unheld.
  EXPECT_EQ(factory->acquires.load(), 1);
  // A pointer that holds a lock is left alone, and no lock is taken.
  GLock* same = lock;
  factory->CreateLockOnce(&lock);
  EXPECT_EQ(lock, same);
  EXPECT_EQ(factory->acquires.load(), 1);
  EXPECT_EQ(factory->made.load(), 2);
  // The lock belongs to whoever holds the pointer, so the test deletes it. The factory frees only
  // what it keeps itself.
  delete lock;

  // Many threads racing for one pointer get one lock.
  GLock* shared = nullptr;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { factory->CreateLockOnce(&shared); });
  for (auto& t : threads) t.join();
  // Three in all: the master lock, the first lock and one for the eight threads. The acquire count
  // is not checked, since it depends on how many threads saw the null pointer before one of them
  // filled it.
  EXPECT_EQ(factory->made.load(), 3);
  delete shared;
}

TEST(SemaphoreLock, ExcludesAndRefusesAReleaseWithoutHolder) {
  GSemaphoreLock lock;
  // A release with nothing held is refused with -2 and must not add a free slot, or two threads
  // could later enter together and the counter below could come up short.
  EXPECT_EQ(lock.Release(), -2);
  EXPECT_EQ(lock.Acquire(), 0);
  EXPECT_EQ(lock.Release(), 0);
  lock.Wait(0);  // does nothing

  // A plain int on purpose: only the lock keeps the increments apart. Four threads with 10000
  // rounds each must give exactly 40000, and a lost update would lower the sum.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 10000; ++n) {
        lock.Acquire();
        ++counter;
        lock.Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);

  // Released by another thread than the one that took it, as a semaphore may be.
  lock.Acquire();
  std::thread other([&] { EXPECT_EQ(lock.Release(), 0); });
  other.join();
  // The join makes sure the other thread's release has happened. If it had not freed the lock,
  // this acquire would block forever instead of failing.
  EXPECT_EQ(lock.Acquire(), 0);
  EXPECT_EQ(lock.Release(), 0);
}

TEST_F(FactoryTest, TemporaryNamesAreRandomAndCreatedPrivately) {
  TestFactory& factory = MakeFactory();
  std::string dir = directory_.string();
  std::string name;
  // An empty template gives a random name of eight characters, a dot and three more. The directory
  // is passed with a trailing slash here and without one below; the result has a single separator
  // either way.
  ASSERT_EQ(factory.MakeUniqueTempName(&name, dir + "/", "", 1), kTempNameOk);
  // The directory becomes part of a regular expression, so its dots and plus signs are escaped
  // first; otherwise a dot in the path would match any character.
  EXPECT_TRUE(std::regex_match(name, std::regex(std::regex_replace(dir, std::regex("[.+]"), "\\$&") +
                                                "/[0-9A-Z]{8}\\.[0-9A-Z]{3}")))
      << name;
  struct stat info {};
  // Uses lstat so that a symbolic link would show up as a link and fail the regular-file check,
  // instead of being followed.
  ASSERT_EQ(lstat(name.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);

  // Without the create flag only a free name is chosen.
  std::string other;
  ASSERT_EQ(factory.MakeUniqueTempName(&other, dir, "qvrom&&1.qfd", 0), kTempNameOk);
  // Each ampersand in the template is replaced by one random character, and the rest is kept:
  // qvrom&&1.qfd becomes qvrom, two characters, then 1.qfd.
  EXPECT_TRUE(std::regex_match(other, std::regex(".*/qvrom[0-9A-Z]{2}1\\.qfd")));
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_NE(name, other);
}

TEST_F(FactoryTest, TemporaryNamesGiveUpAndNeverFollowLinks) {
  TestFactory& factory = MakeFactory();
  std::string dir = directory_.string();
  // A fixed template whose name is taken: bounded attempts, then an error.
  std::ofstream(dir + "/fixed.tmp") << "x";
  std::string name = "unchanged";
  // With no ampersand there is nothing to vary, so each attempt yields the same taken name and the
  // call gives up. The output string is cleared on failure, so the old value cannot be mistaken
  // for a result.
  EXPECT_EQ(factory.MakeUniqueTempName(&name, dir, "fixed.tmp", 1), kTempNameExhausted);
  EXPECT_TRUE(name.empty());
  // A planted link (even a dangling one) is not a free name, and its target is
  // never created.
  std::filesystem::create_symlink(dir + "/target", dir + "/link.tmp");
  EXPECT_EQ(factory.MakeUniqueTempName(&name, dir, "link.tmp", 1), kTempNameExhausted);
  EXPECT_EQ(factory.MakeUniqueTempName(&name, dir, "link.tmp", 0), kTempNameExhausted);
  EXPECT_FALSE(std::filesystem::exists(dir + "/target"));
  EXPECT_EQ(factory.CanCreateFile(dir + "/link.tmp"), 0);
  // Missing directory, and templates that are paths.
  EXPECT_EQ(factory.MakeUniqueTempName(&name, dir + "/missing", "", 1), kTempNameBadDirectory);
  // A template with a path separator or a parent reference is refused with the same code as a
  // missing directory, so the name cannot lead out of the given directory.
  EXPECT_EQ(factory.MakeUniqueTempName(&name, dir, "../&&&&", 1), kTempNameBadDirectory);
  EXPECT_EQ(factory.MakeUniqueTempName(&name, dir, "..", 0), kTempNameBadDirectory);
}

TEST_F(FactoryTest, TempDirectoryPrefersTheValidatedPrinterSetting) {
  TestFactory& factory = MakeFactory();
  AddPrinter(factory, 1, "Office");
  std::string env = (directory_ / "env").string();
  std::filesystem::create_directories(env);
  setenv("TMP", env.c_str(), 1);
  EXPECT_EQ(factory.GetTempDirectory(TestContext(1)), env);
  // Without a context there is no printer setting to read, so the environment decides.
  EXPECT_EQ(factory.GetTempDirectory(nullptr), env);  // no printer at hand

  std::string spool = (directory_ / "spool").string();
  std::filesystem::create_directories(spool);
  ASSERT_EQ(factory.SetPrinterString(TestContext(1), "TempDirectoryLocation", Utf8ToUtf16(spool)), 1);
  EXPECT_EQ(factory.GetTempDirectory(TestContext(1)), spool);

  // Unusable settings fall back: relative, missing, a link, world-writable
  // without the sticky bit.
  std::string open = (directory_ / "open").string();
  std::filesystem::create_directories(open);
  // Set with chmod because the mode of a newly created directory is reduced by the umask, which
  // could make the directory acceptable and spoil the case.
  chmod(open.c_str(), 0777);
  std::filesystem::create_directory_symlink(spool, directory_ / "link");
  for (std::string bad : {std::string("relative/dir"), (directory_ / "missing").string(), open,
                          (directory_ / "link").string()}) {
    SCOPED_TRACE(bad);
    // Storing a bad value succeeds; the check is made when the directory is asked for. A directory
    // that turns unusable after it was stored is therefore caught as well.
    ASSERT_EQ(factory.SetPrinterString(TestContext(1), "TempDirectoryLocation", Utf8ToUtf16(bad)), 1);
    EXPECT_EQ(factory.GetTempDirectory(TestContext(1)), env);
  }
  // The sticky bit is the only change, and it makes the same world-writable directory acceptable:
  // with it, users cannot remove or rename each other's files.
  chmod(open.c_str(), 01777);
  ASSERT_EQ(factory.SetPrinterString(TestContext(1), "TempDirectoryLocation", Utf8ToUtf16(open)), 1);
  EXPECT_EQ(factory.GetTempDirectory(TestContext(1)), open);
  // The environment belongs to the whole process, so the variable is removed to keep it from
  // reaching later tests.
  unsetenv("TMP");
}

TEST(LocalTime, ShiftCarriesIntoDaysMonthsAndYears) {
  struct Case {
    GLocalTime local;
    int32_t bias;
    uint16_t year, month, day, hour, minute;
  };
  // The bias is in minutes and is added to the local time. From 01:00 on 1 May, -121 gives 60 -
  // 121 = -61, which is minute 1379 of the day before, 30 April 22:59. February is covered for
  // 2024 and 2000 (leap years) and for 2023 and 1900 (not leap years).
  const Case cases[] = {
      {{2024, 1, 1, 0, 30, 0, 0, 1}, -90, 2023, 12, 31, 23, 0},
      {{2024, 3, 1, 0, 10, 0, 0, 5}, -60, 2024, 2, 29, 23, 10},
      {{2023, 3, 1, 0, 10, 0, 0, 3}, -60, 2023, 2, 28, 23, 10},
      {{1900, 3, 1, 0, 10, 0, 0, 4}, -60, 1900, 2, 28, 23, 10},
      {{2000, 2, 28, 23, 50, 0, 0, 1}, 20, 2000, 2, 29, 0, 10},
      {{2023, 2, 28, 23, 50, 0, 0, 2}, 20, 2023, 3, 1, 0, 10},
      {{2023, 12, 31, 23, 0, 0, 0, 0}, 120, 2024, 1, 1, 1, 0},
      {{2023, 5, 1, 1, 0, 0, 0, 1}, -121, 2023, 4, 30, 22, 59},
      {{2023, 4, 1, 1, 0, 0, 0, 6}, -121, 2023, 3, 31, 22, 59},
      {{2023, 4, 30, 23, 0, 0, 0, 0}, 60, 2023, 5, 1, 0, 0},
      {{2023, 7, 15, 12, 0, 0, 0, 6}, 330, 2023, 7, 15, 17, 30},
  };
  for (const Case& c : cases) {
    GLocalTime s = ShiftLocalTime(c.local, c.bias);
    // Names the failing row by its date and bias, since the checks below look the same for every
    // row.
    SCOPED_TRACE(testing::Message() << c.local.year << "-" << c.local.month << "-" << c.local.day << " " << c.bias);
    EXPECT_EQ(s.year, c.year);
    EXPECT_EQ(s.month, c.month);
    EXPECT_EQ(s.day, c.day);
    EXPECT_EQ(s.hour, c.hour);
    EXPECT_EQ(s.minute, c.minute);
    EXPECT_EQ(s.weekday, c.local.weekday);  // not adjusted
  }
}

TEST_F(FactoryTest, LocalTimesUseTheStoredBias) {
  TestFactory& factory = MakeFactory();
  factory.SetTimeBias(-90);
  GLocalTime local, shifted;
  int32_t bias = 0;
  ASSERT_EQ(factory.GetLocalTimes(&local, &shifted, &bias), 1);
  EXPECT_EQ(bias, -90);
  // Only a lower bound, because the time comes from the running clock.
  EXPECT_GE(local.year, 2024);
  EXPECT_EQ(local.reserved, 0);
  // The expected value is derived from the local time just returned, not from a second clock
  // reading, so the test cannot fail when a minute passes in between.
  GLocalTime expected = ShiftLocalTime(local, -90);
  // Compares the whole structure, which also covers the fields the table in
  // ShiftCarriesIntoDaysMonthsAndYears does not check.
  EXPECT_EQ(std::memcmp(&expected, &shifted, sizeof expected), 0);
}

TEST_F(FactoryTest, OSVersion) {
  // The build flavour picks the branch at compile time, but this is no template, so both branches
  // must still compile in either flavour.
  if constexpr (kKernelMode) {
    auto* factory = new KernelFactoryDouble;
    factory->SetEngineVersion(0x20000);
    // The engine version is passed through as the last number and also decides the middle one:
    // 0x20000 gives 0x40000, and 0x30000 gives 0x50000.
    EXPECT_EQ(factory->GetOSVersion(), (GOSVersion{11, 0x40000, 0x20000}));
    factory->SetEngineVersion(0x30000);
    EXPECT_EQ(factory->GetOSVersion(), (GOSVersion{11, 0x50000, 0x30000}));
  } else {
    TestFactory& factory = MakeFactory();
    const char* key = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
    // The stand-in machine is a Windows 2000 workstation (product type WinNT
    // with a product suite).
    EXPECT_EQ(factory.GetOSVersion(), (GOSVersion{13, 0x50000, 2195}));
    ASSERT_TRUE(RegistrySetString(kRegRootLocalMachine, key, "ProductType", u"ServerNT"));
    // Asked of the same factory after the registry changed, so the product type must be read on
    // each call and not remembered. Only the kind changes, from 13 to 10.
    EXPECT_EQ(factory.GetOSVersion(), (GOSVersion{10, 0x50000, 2195}));
  }
  // Pairs of kind and expected family. The version numbers are zero in every case, so the family
  // has to follow from the kind alone; 0, 6, 8 and 15 give family 0.
  const std::pair<int32_t, int32_t> families[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {6, 0},
                                                  {8, 0}, {9, 4}, {10, 4}, {11, 4}, {12, 6}, {13, 4},
                                                  {14, 4}, {15, 0}};
  for (auto [kind, family] : families) EXPECT_EQ((GOSVersion{kind, 0, 0}.GetFamily()), family) << kind;
  int32_t high = 0, low = 0;
  GetDriverVersion(&high, &low);
  EXPECT_EQ(high, 0x40002);
  EXPECT_EQ(low, 0x10008);
}

TEST_F(FactoryTest, RegistryReadersAndPrinterKeyStrings) {
  TestFactory& factory = MakeFactory();
  AddPrinter(factory, 1, "Office");
  ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, "Control Panel\\International", "sDecimal", u","));
  ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, "Control Panel\\International", "sEmpty", u""));
  ASSERT_TRUE(RegistrySetDword(kRegRootLocalMachine, "Software\\Prn", "Flags", 6));
  EXPECT_EQ(factory.ReadUserString("Control Panel\\International", "sDecimal", u"."), u",");
  // A value that exists but is empty is treated like a missing one and gives the caller's default.
  EXPECT_EQ(factory.ReadUserString("Control Panel\\International", "sEmpty", u"."), u".");
  EXPECT_EQ(factory.ReadUserString("Control Panel\\International", "Missing", u"."), u".");
  EXPECT_EQ(factory.ReadMachineDword("Software\\Prn", "Flags", 1), 6u);
  EXPECT_EQ(factory.ReadMachineDword("Software\\Prn", "Other", 1), 1u);
  EXPECT_EQ(factory.ReadUserDword("Software\\Prn", "Flags", 1), 1u);  // other root
  EXPECT_EQ(factory.MachineKeyExists("Software\\Prn"), 1);
  EXPECT_EQ(factory.UserKeyExists("Software\\Prn"), 0);

  // Returns 2 when the key itself is missing. Both calls on the existing key return 0, whether
  // they wrote or kept the value, so only reading back tells the two apart.
  EXPECT_EQ(factory.WriteMachineDwordIfMissing("Software\\Missing", "X", 1), 2);
  EXPECT_EQ(factory.WriteMachineDwordIfMissing("Software\\Prn", "Flags", 9), 0);
  EXPECT_EQ(factory.ReadMachineDword("Software\\Prn", "Flags", 1), 6u);  // kept
  EXPECT_EQ(factory.WriteMachineDwordIfMissing("Software\\Prn", "New", 9), 0);
  EXPECT_EQ(factory.ReadMachineDword("Software\\Prn", "New", 1), 9u);

  ASSERT_EQ(factory.SetPrinterKeyString(TestContext(1), "Sub", "Name", u"value"), 1);
  std::u16string stored;
  // Reads the registry directly to pin down where the string lands: in a subkey below the
  // printer's own key, under the machine root.
  ASSERT_TRUE(RegistryGetString(kRegRootLocalMachine,
                                "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office\\Sub", "Name", &stored));
  EXPECT_EQ(stored, u"value");
  EXPECT_EQ(factory.GetPrinterKeyString(TestContext(1), "Sub", "Name", u"-"), u"value");
  EXPECT_EQ(factory.GetPrinterKeyString(TestContext(1), "Sub", "Other", u"-"), u"-");
  // Context 2 was never mapped to a name, so there is no printer key to write to.
  EXPECT_EQ(factory.SetPrinterKeyString(TestContext(2), "Sub", "Name", u"value"), 0);  // no printer
}

TEST_F(FactoryTest, LocaleInfoFromTheUsersSettingsInUserModeOnly) {
  TestFactory& factory = MakeFactory();
  ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, "Control Panel\\International", "sDecimal", u","));
  // The caller owns the returned object. The user's decimal comma must show in user mode, while a
  // kernel-mode build ignores the setting and keeps the dot.
  std::unique_ptr<GLocaleInfo> info(factory.CreateLocaleInfo());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetSDecimal(), kKernelMode ? "." : ",");
}

TEST_F(FactoryTest, PrinterValuesThroughHandleOrName) {
  TestFactory& factory = MakeFactory();
  AddPrinter(factory, 1, "Office");
  EXPECT_EQ(factory.SetPrinterDword(TestContext(1), "PassThrough", 3), 1);
  EXPECT_EQ(factory.GetPrinterDword(TestContext(1), "PassThrough", 255), 3u);
  EXPECT_EQ(factory.SetPrinterString(TestContext(1), "Text", u"ä"), 1);
  EXPECT_EQ(factory.GetPrinterString(TestContext(1), "Text", u"-"), u"ä");
  // A value of the wrong type is not converted: reading the text as a number, or the number as
  // text, gives the default.
  EXPECT_EQ(factory.GetPrinterDword(TestContext(1), "Text", 7), 7u);  // not a DWORD
  EXPECT_EQ(factory.GetPrinterString(TestContext(1), "PassThrough", u"-"), u"-");
  EXPECT_EQ(factory.DeletePrinterData(TestContext(1), "Text"), 1);
  // The second delete finds nothing and returns 0, which also proves that the first one removed
  // the value.
  EXPECT_EQ(factory.DeletePrinterData(TestContext(1), "Text"), 0);
  // The context's own handle is used when it has one.
  PrinterHandle handle = SpoolerOpenPrinter("Office");
  // Removes the name so that only the handle can lead to the printer; otherwise the next read
  // could succeed by name and prove nothing.
  factory.names.erase(TestContext(1));
  factory.handles[TestContext(1)] = handle;
  EXPECT_EQ(factory.GetPrinterDword(TestContext(1), "PassThrough", 255), 3u);
  // Context 1 still maps to this handle in the factory, so nothing may read through that context
  // after this point.
  SpoolerClosePrinter(handle);
  // No printer at all: writes fail, reads give the default.
  EXPECT_EQ(factory.SetPrinterDword(TestContext(3), "PassThrough", 1), 0);
  EXPECT_EQ(factory.GetPrinterDword(TestContext(3), "PassThrough", 255), 255u);
}

// The loader names a module loaded by path as it was loaded, and the main
// program (the product linked into it) by its argv[0]: relative or bare when
// run by hand or through PATH.
TEST(ModuleDirectory, AbsoluteKeptRelativeResolvedBareFromTheExecutable) {
  namespace fs = std::filesystem;
  // Made canonical because the temporary directory may itself be a link, and the resolved result
  // is compared as text. The process id keeps parallel runs apart.
  const fs::path directory = fs::canonical(fs::temp_directory_path()) / ("prn-module-" + std::to_string(getpid()));
  fs::create_directories(directory);
  std::ofstream(directory / "libprnui.so") << "x";
  const std::string relative = fs::relative(directory / "libprnui.so", fs::current_path()).string();
  // These two checks guard the test data: the path must not be absolute and must contain a slash,
  // or the row would test one of the other cases.
  ASSERT_NE(relative[0], '/');
  ASSERT_NE(relative.find('/'), std::string::npos);
  const std::string executableDirectory = fs::canonical("/proc/self/exe").parent_path().string();
  struct Row {
    std::string name, directory;
  };
  // An absolute path only loses its last component, so the .. in the second row stays as written.
  // The bare name is not looked up anywhere; it gives the running executable's directory whatever
  // the name is. An empty name gives an empty directory.
  const Row rows[] = {{"/opt/prn/lib/libprnui.so", "/opt/prn/lib"},  // kept, not resolved
                      {"/opt/prn/../lib/x.so", "/opt/prn/../lib"},
                      {relative, directory.string()},
                      {"fuzz_devmode_blob", executableDirectory},
                      {"", ""}};
  for (const Row& row : rows)
    EXPECT_EQ(ModuleDirectoryOf(row.name), row.directory) << row.name;
  fs::remove_all(directory);
}

TEST(TextConversion, Utf16AndUtf8) {
  // One character for each UTF-8 length from one to four bytes. The last one lies beyond U+FFFF,
  // so it is a surrogate pair in UTF-16 and must be joined into a single four-byte sequence.
  EXPECT_EQ(Utf16ToUtf8(u"a\u00e4\u20ac\U0001F600"), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00e4\u20ac\U0001F600");
  // The two bad bytes together become one replacement character, not one each; the same holds for
  // the truncated sequence in the next check.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");     // overlong
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD");     // truncated
  // A high surrogate without its partner has no valid UTF-8 form, so the result is U+FFFD, whose
  // three bytes are EF BF BD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
