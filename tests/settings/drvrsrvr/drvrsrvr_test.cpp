// Driver server and driver context over a small model file written by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/configuration.h"
#include "core/newhndlr.h"
#include "fonts/ttfdata.h"
#include "fonts/ttflpool.h"
#include "platform/classlib/flavour.h"
#include "settings/drvrsrvr.h"
#include "core/osfwin32.h"
#include "core/printeridentity.h"
#include "core/resourcemap.h"
#include "core/smallblocks.h"
#include "pipeline/peripheralcomposite.h"
#include "pipeline/printer.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "settings/attributecomposite.h"
#include "settings/drivercontext.h"
#include "settings/mediapool.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/sanitizer.h"

namespace {

struct Identity : GPrinterIdentity {
  explicit Identity(std::u16string n, std::u16string d = u"Colour Laser") : name(std::move(n)), driver(std::move(d)) {}
  int IsSamePrinter(const GPrinterIdentity& other) const override {
    auto* o = dynamic_cast<const Identity*>(&other);
    return o != nullptr && o->name == name ? 1 : 0;
  }
  int IsSameDriver(const GPrinterIdentity& other) const override {
    auto* o = dynamic_cast<const Identity*>(&other);
    return o != nullptr && o->driver == driver ? 1 : 0;
  }
  std::u16string name;
  std::u16string driver;
};

int gLive = 0;
// Makes the next NewIdentity fail its allocation (it runs under a server lock).
bool gIdentityOutOfMemory = false;
// Makes re-targeting a cached object run out of memory.
bool gRetargetOutOfMemory = false;

// A request no heap can meet (more than the address space). The block is
// published, or an optimiser may drop the new/delete pair and its failure.
char* volatile gImpossibleBlock = nullptr;
char* ImpossibleAllocation() {
  volatile size_t size = size_t{1} << 50;
  gImpossibleBlock = new char[size];
  return gImpossibleBlock;
}

class Host : public GDriverContext {
 public:
  Host() { ++gLive; }
  ~Host() override { --gLive; }
  void RefreshApplicationFlags() override {}
  void* GetDevice() override { return this; }
  void* GetUIDriver() override { return this; }
  GAttributeComposite* NewDefaultSettings() override { return new GAttributeComposite(360); }
  GAttributeComposite* CreateJobSettings() override { return nullptr; }
  void OnCached() override { ++cachedCalls; }
  GPrinterIdentity* NewIdentity() override {
    if (gIdentityOutOfMemory) delete[] ImpossibleAllocation();
    return new Identity(PrinterName(), DriverName());
  }
  GAttributeComposite* GetDevmodeSettings() override { return nullptr; }
  void InvalidateCaches(GPrinterIdentity* identity) override {
    if (gRetargetOutOfMemory) throw std::bad_alloc();
    GDriverContext::InvalidateCaches(identity);
    ++reinitialised;
  }
  int32_t CallerMayAdminister() override { return admin; }
  int cachedCalls = 0;
  int reinitialised = 0;
  int32_t admin = 0;
};

class Factory : public GOSFactoryWin32 {
 public:
  GDriverContext* CreateUIDriver(GPrinterIdentity* identity) override { return Make(identity); }
  GDriverContext* CreateDevice(GPrinterIdentity* identity) override { return Make(identity); }
  std::string GetDriverDataFile(GDriverContext*) override { return modelPath; }
  std::string modelPath;

 private:
  static GDriverContext* Make(GPrinterIdentity* identity) {
    auto* host = new Host;
    host->SetNames(static_cast<Identity*>(identity)->name, static_cast<Identity*>(identity)->driver, u"LPT1:");
    return host;
  }
};

GValueAttribute* Value(int16_t v, int32_t id) { return new GValueAttribute(v, id); }

// Root > [353 composite > 76 printer (configuration 189, 192, 206, 339, 401, 984, 1132)], 191, 84.
void WriteModel(const std::string& path, bool withResources, bool sourceAsGroup = false) {
  auto* printer = new GPrinter("Printer", nullptr, nullptr, 76);
  MPersistentComponent* configuration = printer->GetOwnConfiguration();
  auto* pool = new GMediaPool(189);
  pool->Insert(new GMedia("A4", {4960, 7016}, {4760, 6816}, {100, 100}, 0, 9, 600, 600, 0, 9, "", ""));
  pool->Insert(new GMedia("Letter", {5100, 6600}, {4900, 6400}, {100, 100}, 0, 1, 600, 600, 0, 1, "", ""));
  configuration->Insert(pool);
  auto* keys = new GAttributeComposite(192);
  keys->Insert(Value(9, 0));
  keys->Insert(Value(1, 0));
  configuration->Insert(keys);
  auto* pairs = new GAttributeComposite(206);
  auto* pair = new GAttributeComposite(0);
  pair->Insert(Value(600, 323));
  pair->Insert(Value(600, 324));
  pairs->Insert(pair);
  configuration->Insert(pairs);
  configuration->Insert(Value(2, 339));
  configuration->Insert(new GStringAttribute("Colour Laser 9000", 401));
  configuration->Insert(Value(1, 984));
  auto* names = new GAttributeComposite(1132);
  names->Insert(new GStringAttribute("Reserved", 0));
  configuration->Insert(names);
  auto* chain = new GPeripheralComposite(353);
  chain->Insert(printer);
  auto* root = new GConfiguration(1);
  root->Insert(chain);
  auto* paper = new GResourceMappingList(191);
  paper->AddMapping(new GResourceMapping(0, 9, 9));
  paper->AddMapping(new GResourceMapping(0, 1, 1));
  root->Insert(paper);
  // A damaged file may carry a node of another class under a mapping's id.
  if (sourceAsGroup) root->Insert(new GAttributeComposite(84));
  else root->Insert(new GResourceMappingList(84));
  if (withResources) root->Insert(new GResourceMappingList(194));
  RWVectorSink sink;
  RWbostream stream(sink);
  RWWriteObject(stream, root);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(sink.Bytes().data()), static_cast<std::streamsize>(sink.Bytes().size()));
  DeleteIfUnreferenced(root);
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("PRN_TEST_TMP");
    dir_ = std::filesystem::path(base != nullptr ? base : "/tmp") /
           ("server-" + std::to_string(getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    factory_ = new Factory;
    factory_->modelPath = (dir_ / "model.dat").string();
    WriteModel(factory_->modelPath, true);
    CreateDriverServer();
    server_ = GetDriverServer();
  }
  void TearDown() override {
    DeleteDriverServer();
    DeleteOSFactory();
    std::filesystem::remove_all(dir_);
    EXPECT_EQ(gLive, 0);
  }
  Host* Acquire(const char16_t* name, int32_t* handle, bool device = false) {
    void* p = device ? server_->AcquireDevice(new Identity(name), handle)
                     : server_->AcquireUIDriver(new Identity(name), handle);
    return static_cast<Host*>(static_cast<GDriverContext*>(p));
  }
  Host* AcquireOfDriver(const char16_t* name, const char16_t* driver, int32_t* handle) {
    return static_cast<Host*>(
        static_cast<GDriverContext*>(server_->AcquireUIDriver(new Identity(name, driver), handle)));
  }
  std::filesystem::path dir_;
  Factory* factory_ = nullptr;
  GDriverServer* server_ = nullptr;
};

// A released UI driver serves the next printer of its driver, re-targeted;
// a printer of another driver gets one of its own.
TEST_F(ServerTest, ReusesAUIDriverForTheSameDriver) {
  int32_t h1 = 0, h2 = 0, h3 = 0;
  Host* a = Acquire(u"A", &h1);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(h1, 0);
  EXPECT_EQ(server_->GetUIDriver(h1), a);
  EXPECT_EQ(server_->ReleaseUIDriver(h1), 0);
  EXPECT_EQ(server_->CachedUIDriver(), a);
  EXPECT_EQ(a->cachedCalls, 1);
  EXPECT_EQ(server_->GetUIDriver(h1), nullptr);

  Host* b = AcquireOfDriver(u"B", u"Mono Laser", &h2);  // another driver: A stays cached
  EXPECT_NE(b, a);
  EXPECT_EQ(server_->CachedUIDriver(), a);
  Host* again = Acquire(u"C", &h3);  // another printer of A's driver: reused and re-initialised
  EXPECT_EQ(again, a);
  EXPECT_EQ(a->reinitialised, 1);
  EXPECT_EQ(server_->CachedUIDriver(), nullptr);
  EXPECT_EQ(gLive, 2);
  server_->ReleaseUIDriver(h2);
  server_->ReleaseUIDriver(h3);  // replaces B in the cache; B is deleted
  EXPECT_EQ(server_->CachedUIDriver(), a);
  EXPECT_EQ(gLive, 1);
}

TEST_F(ServerTest, TwoAcquiresGiveTwoObjectsAndTablesAreSeparate) {
  int32_t h1 = 0, h2 = 0, hd = 0;
  Host* a = Acquire(u"A", &h1);
  Host* b = Acquire(u"A", &h2);
  Host* d = Acquire(u"A", &hd, true);
  EXPECT_NE(a, b);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(server_->GetDevice(h1), nullptr);  // a UI handle is not a device handle
  EXPECT_EQ(server_->GetDevice(hd), d);
  int32_t found = 0;
  EXPECT_EQ(server_->FindUIDriverHandle(&found, b), 1);
  EXPECT_EQ(found, h2);
  EXPECT_EQ(server_->FindDeviceHandle(&found, a), 0);
  server_->ReleaseUIDriver(h1);
  server_->ReleaseUIDriver(h2);
  EXPECT_EQ(server_->CachedUIDriver(), b);
  EXPECT_EQ(gLive, 2);
  server_->ReleaseDevice(hd);
  EXPECT_EQ(server_->CachedDevice(), d);
}

// The cached object is out of the cache once it is being re-targeted: when
// memory runs out there it goes with the failure instead of being lost, and
// the printer is served again afterwards.
TEST_F(ServerTest, ACachedObjectThatCannotBeRetargetedGoesWithTheFailure) {
  for (const bool device : {false, true}) {
    auto release = [&](int32_t handle) {
      return device ? server_->ReleaseDevice(handle) : server_->ReleaseUIDriver(handle);
    };
    int32_t handle = 0;
    ASSERT_NE(Acquire(u"A", &handle, device), nullptr);
    EXPECT_EQ(release(handle), 0);
    ASSERT_EQ(gLive, 1);
    gRetargetOutOfMemory = true;
    int32_t again = 0;
    EXPECT_THROW(Acquire(u"A", &again, device), std::bad_alloc) << device;
    gRetargetOutOfMemory = false;
    EXPECT_EQ(gLive, 0) << device;
    EXPECT_EQ(device ? server_->CachedDevice() : server_->CachedUIDriver(), nullptr);
    ASSERT_NE(Acquire(u"A", &again, device), nullptr);
    EXPECT_EQ(release(again), 0);
    server_->FlushCache();
  }
}

TEST_F(ServerTest, UnknownHandleIsReportedAndIgnored) {
  int32_t h = 0;
  Acquire(u"A", &h);
  EXPECT_EQ(server_->ReleaseUIDriver(h), 0);
  EXPECT_EQ(server_->ReleaseUIDriver(h), kServerUnknownHandle);  // double release
  EXPECT_EQ(server_->ReleaseDevice(12345), kServerUnknownHandle);
  EXPECT_NE(server_->CachedUIDriver(), nullptr);  // the cache is untouched
}

TEST_F(ServerTest, AfterShutdownReleasedObjectsAreDeleted) {
  int32_t h = 0;
  Acquire(u"A", &h);
  server_->Shutdown();
  EXPECT_EQ(gLive, 1);
  EXPECT_EQ(server_->ReleaseUIDriver(h), 0);
  EXPECT_EQ(gLive, 0);
  EXPECT_EQ(server_->ReleaseUIDriver(777), 0);  // not an error after shutdown
  EXPECT_EQ(server_->CachedUIDriver(), nullptr);
}

TEST_F(ServerTest, DeviceShutdownFlagResetsWhenLastDeviceGoes) {
  int32_t h = 0;
  Acquire(u"A", &h, true);
  server_->Shutdown();
  server_->ReleaseDevice(h);
  EXPECT_EQ(server_->IsShutDown(), 0);
}

// A pool as the graphics library has one; its engine fonts are not needed here.
class FontPool : public GTTFontPool {
 public:
  GTTFontFile* FindOrCreate(void*) override { return nullptr; }
  uint32_t HoldNewReader() {
    auto* reader = new GTTFontFileData(NextNumber());
    Hold(reader);
    return reader->Key();
  }
};

TEST_F(ServerTest, FontPoolIsClearedOnlyWhenTheLastDeviceGoes) {
  FontPool pool;  // the pool registered its clear with the server at load
  const uint32_t key = pool.HoldNewReader();
  EXPECT_EQ(server_->ReleaseDevice(12345), kServerUnknownHandle);  // no device went
  EXPECT_EQ(pool.Contains(key), 1);
  int32_t h1 = 0, h2 = 0;
  ASSERT_NE(Acquire(u"A", &h1, true), nullptr);
  ASSERT_NE(Acquire(u"B", &h2, true), nullptr);
  server_->ReleaseDevice(h1);
  EXPECT_EQ(pool.Contains(key), 1);
  server_->ReleaseDevice(h2);
  EXPECT_EQ(pool.Contains(key), 0);
}

TEST_F(ServerTest, KeptSmallBlocksGoBackWhenTheLastDeviceGoes) {
  GSmallBlocks::Release();
  int32_t h1 = 0, h2 = 0;
  ASSERT_NE(Acquire(u"A", &h1, true), nullptr);
  ASSERT_NE(Acquire(u"B", &h2, true), nullptr);
  GSmallBlocks::FreePooled(GSmallBlocks::AllocatePooled(64), 64);
  server_->ReleaseDevice(h1);
  EXPECT_GE(GSmallBlocks::KeptBytes(), 64u);  // a device is still printing
  server_->ReleaseDevice(h2);
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 0u);
}

// In a child process: acquires the cached printer again, whose identity is
// asked for under the UI lock and runs out of memory there. Exit code 0 when
// the acquire failed with std::bad_alloc; a watchdog ends a thread that waits
// on its own lock.
[[noreturn]] void AcquireRunningOutOfMemoryUnderTheLock(GDriverServer* server) {
  alarm(20);
  gIdentityOutOfMemory = true;
  int32_t handle = 0;
  try {
    server->AcquireUIDriver(new Identity(u"A"), &handle);
  } catch (const std::bad_alloc&) {
    gIdentityOutOfMemory = false;
    // The server still works: the lock was given back.
    int32_t again = 0;
    _exit(server->AcquireUIDriver(new Identity(u"A"), &again) != nullptr ? 0 : 3);
  }
  _exit(1);
}

TEST_F(ServerTest, OutOfMemoryUnderALockNeitherDeadlocksNorLoops) {
#if PRN_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator never calls the new-handler";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  InstallNewHandler(kDefaultMemoryReserve);
  int32_t ui = 0, device = 0;
  ASSERT_NE(Acquire(u"A", &ui), nullptr);
  ASSERT_NE(Acquire(u"A", &device, true), nullptr);
  server_->ReleaseUIDriver(ui);  // cached: the next acquire asks its identity
  server_->ReleaseDevice(device);
  if constexpr (kKernelMode) {
    EXPECT_EXIT(AcquireRunningOutOfMemoryUnderTheLock(server_), testing::ExitedWithCode(0), "");
  } else {
    // Memory is exhausted: the interface library ends, but it does end.
    EXPECT_DEATH(AcquireRunningOutOfMemoryUnderTheLock(server_), "Error id = 101");
  }
  RemoveNewHandler();
}

TEST_F(ServerTest, MissingModelFileFailsTheAcquire) {
  factory_->modelPath = (dir_ / "missing.dat").string();
  int32_t h = 0;
  EXPECT_EQ(Acquire(u"A", &h), nullptr);
  std::ofstream(dir_ / "junk.dat") << "not a model";
  factory_->modelPath = (dir_ / "junk.dat").string();
  EXPECT_EQ(Acquire(u"A", &h), nullptr);
  EXPECT_EQ(gLive, 0);
}

TEST_F(ServerTest, MemoryIsFreedFromTheCacheFirst) {
  int32_t h = 0;
  Acquire(u"A", &h);
  EXPECT_EQ(server_->ReleaseMemory(), 0);  // nothing cached, contexts free nothing
  server_->ReleaseUIDriver(h);
  EXPECT_EQ(server_->ReleaseMemory(), 1);
  EXPECT_EQ(gLive, 0);
}

TEST_F(ServerTest, ModelPartsAreHandedToTheContext) {
  WriteModel(factory_->modelPath, false);
  int32_t h = 0;
  Host* host = Acquire(u"A", &h);
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->GetModelRoot(), nullptr);
  EXPECT_EQ(host->GetModelRoot()->GetId(), 353);
  ASSERT_NE(host->GetPaperMapping(), nullptr);
  EXPECT_EQ(host->GetPaperMapping()->GetId(), 191);
  ASSERT_NE(host->GetSourceMapping(), nullptr);
  ASSERT_NE(host->GetResourceMappings(), nullptr);  // made empty when the file has none
  EXPECT_EQ(host->GetResourceMappings()->GetId(), 194);
  EXPECT_EQ(host->GetResourceMappings()->Count(), 0u);
}

TEST_F(ServerTest, MappingOfAnotherClassIsNotHandedOver) {
  WriteModel(factory_->modelPath, true, true);
  int32_t h = 0;
  Host* host = Acquire(u"A", &h);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->GetSourceMapping(), nullptr);
  ASSERT_NE(host->GetPaperMapping(), nullptr);
  EXPECT_EQ(host->GetPaperMapping()->GetId(), 191);
}

TEST_F(ServerTest, ContextAnswersFromTheModel) {
  int32_t h = 0;
  Host* host = Acquire(u"A", &h);
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->GetDeviceConfiguration(), nullptr);
  ASSERT_NE(host->GetMediaPool(), nullptr);
  EXPECT_EQ(host->IsResolutionSupported(600, 600), 1);
  EXPECT_EQ(host->IsResolutionSupported(1200, 1200), 0);
  MediaKey key = 0;
  EXPECT_EQ(host->WindowsPaperToMediaKey(9, &key), 1);
  EXPECT_EQ(key, 9);
  EXPECT_EQ(host->WindowsPaperToMediaKey(70, &key), 0);
  uint16_t code = 0;
  EXPECT_EQ(host->MediaKeyToWindowsPaper(1, &code), 1);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(host->CheckPaperKey(9, 0, 600, 600), 1);
  EXPECT_EQ(host->CheckPaperKey(5, 0, 600, 600), 2);
  EXPECT_EQ(host->CheckPaperKey(0x4000, 0, 600, 600), 2);
  EXPECT_EQ(host->GetCachedValue(), 2);
  EXPECT_EQ(host->GetModelString(), u"Colour Laser 9000");
  EXPECT_FALSE(host->IsNameFree("Reserved"));
  EXPECT_TRUE(host->IsNameFree("Mine"));
  EXPECT_EQ(host->IsPaperAvailable(0, 600, 600, 0, 9), 1);
  // An unmapped code is never available, with or without job settings.
  EXPECT_EQ(host->IsPaperAvailable(0, 600, 600, 0, 70), 0);
  host->SetJobSettings(new GAttributeComposite(360));
  EXPECT_EQ(host->IsPaperAvailable(0, 600, 600, 0, 70), 0);
}

TEST_F(ServerTest, ExtensionsNeedBareNamesAndTheAdministerRight) {
  int32_t h = 0;
  Host* host = Acquire(u"A", &h);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->ManageExtension(u"", 0), 1);  // the model's 984
  EXPECT_EQ(host->ManageExtension(u"../evil.so", 0), kExtensionBadName);
  EXPECT_EQ(host->ManageExtension(u"/tmp/evil.so", 0), kExtensionBadName);
  EXPECT_EQ(host->ManageExtension(u"ext.so", 0), kExtensionAccessDenied);
  host->admin = 1;
  EXPECT_NE(host->ManageExtension(u"ext.so", 1), kExtensionAccessDenied);
}

TEST(DriverContext, HashHandleMixesTheHighHalf) {
  EXPECT_EQ(HashHandle(0x12345678u), 0x12345678u ^ 0x1234u);
}

}  // namespace
