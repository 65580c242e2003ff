// The add-on proxy with a real add-on module (tests/fixtures/modules): export
// names by kind, the three modes, the add-on's replacement commands, objects
// destroyed by the module that made them, restore, and proxies joining a
// composite's chain at document start.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "core/configuration.h"
#include "filters/peripheralproxy.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/documentcommands.h"
#include "pipeline/peripheralcomposite.h"
#include "platform/classlib/flavour.h"
#include "platform/classlib/rwbstream.h"
#include "platform/os/module.h"
#include "settings/attributecomposite.h"
#include "settings/state.h"
#include "settings/stringattribute.h"

namespace {

constexpr char kDir[] = PRN_FIXTURE_MODULE_DIR;
// Picked by the build's flavour. The name has no directory or extension: Read and SetUp add both
// when they open the file themselves, while the proxies get it bare.
const std::u16string kModule = kKernelMode ? u"prn_fixture_peripheral_kernel" : u"prn_fixture_peripheral_user";

struct Counts {
  int32_t created = 0;
  int32_t destroyed = 0;
  int32_t commands = 0;
};

// The module's counters, read through a load of our own.
Counts Read() {
  // Each UTF-16 unit is narrowed to one char, which is correct only while the module name is plain
  // ASCII.
  const std::string path = std::string(kDir) + "/" + std::string(kModule.begin(), kModule.end()) + ".so";
  Counts counts;
  // Opening a module that is already loaded gives the same instance with one more reference, so
  // these are the counters the proxies' calls change. The dlclose below drops only that reference.
  // If the module or its export can't be found, the counts stay zero.
  void* module = dlopen(path.c_str(), RTLD_NOW);
  if (module == nullptr) return counts;
  using Query = void (*)(int32_t*, int32_t*, int32_t*);
  if (auto query = reinterpret_cast<Query>(dlsym(module, "FixturePeripheralCounts")))
    query(&counts.created, &counts.destroyed, &counts.commands);
  dlclose(module);
  return counts;
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, kDir));
    ASSERT_TRUE(SetModuleDirectory(GModuleArea::kAddon, kDir));
    // Keeps the module (and its counters) loaded across the test.
    const std::string path = std::string(kDir) + "/" + std::string(kModule.begin(), kModule.end()) + ".so";
    keep_ = dlopen(path.c_str(), RTLD_NOW);
    ASSERT_NE(keep_, nullptr) << dlerror();
    // The counters run on for as long as the module stays loaded, so the tests compare differences
    // from this baseline. It is read after keep_ is taken, so that later reads see the same
    // instance.
    before_ = Read();
  }
  void TearDown() override {
    dlclose(keep_);
    SetModuleDirectory(GModuleArea::kDriver, "");
    SetModuleDirectory(GModuleArea::kAddon, "");
  }
  // Counts relative to SetUp: with 4 created before the test and 5 now, created is 1.
  Counts Since() const {
    Counts now = Read();
    return {now.created - before_.created, now.destroyed - before_.destroyed, now.commands - before_.commands};
  }

  void* keep_ = nullptr;
  Counts before_;
};

TEST(ProxyNames, KindSelectsTheExports) {
  const struct {
    // Kind 5 has no export names, so both come back empty; NoAddonPassesCommandsUnchanged relies
    // on such a kind finding no add-on.
    int32_t kind;
    std::u16string create;
    std::u16string destroy;
  } cases[] = {
      {0, u"_C_GENERIC_ADDON", u"_D_GENERIC_ADDON"}, {1, u"_C_PCLXL_ADDON", u"_D_PCLXL_ADDON"},
      {2, u"_C_PCL_ADDON", u"_D_PCL_ADDON"},         {3, u"_C_PS_ADDON", u"_D_PS_ADDON"},
      {4, u"_C_PJL_ADDON", u"_D_PJL_ADDON"},         {5, u"", u""},
  };
  for (const auto& c : cases) {
    // With this mode the names can be checked without any module called "none" existing.
    GPeripheralProxy proxy(u"none", c.kind, GPeripheralProxy::kNeverCreate);
    EXPECT_EQ(proxy.GetCreateExportName(), c.create) << c.kind;
    EXPECT_EQ(proxy.GetDestroyExportName(), c.destroy) << c.kind;
  }
  GPeripheralProxy empty;
  EXPECT_EQ(empty.GetKind(), 6);
  EXPECT_EQ(empty.GetMode(), 2);
  EXPECT_TRUE(empty.IsKindOf(779) && empty.IsKindOf(760) && empty.IsKindOf(753) && empty.IsKindOf(751));
}

TEST_F(ProxyTest, ModeOneCreatesAtConstructionAndForwards) {
  {
    // The enclosing block ends the proxy's life before the final counts are read; inside it,
    // destroyed must still be 0.
    GPeripheralProxy proxy(kModule, GPeripheralProxy::kGeneric, GPeripheralProxy::kCreateAtConstruction);
    ASSERT_TRUE(proxy.HasPeripheral());
    GCountedRef end(new GPageEnd(0));
    // The add-on leaves a page end alone, so the very same object comes back, already held by
    // `end`.
    EXPECT_EQ(proxy.Process(static_cast<GCommand*>(end.Get())), end.Get());
    // The add-on's replacement for a page start is passed on as it is.
    GCountedRef start(new GPageStart(0));
    GCountedRef answer(proxy.Process(static_cast<GCommand*>(start.Get())));
    ASSERT_NE(answer.Get(), nullptr);
    EXPECT_EQ(answer->isA(), GCommandComposite::kClassId);
    // The page end and the page start both reached the add-on, though only the second was
    // replaced.
    EXPECT_EQ(Since().commands, 2);
    EXPECT_EQ(Since().destroyed, 0);
  }
  // The module destroyed what it made.
  EXPECT_EQ(Since().created, 1);
  EXPECT_EQ(Since().destroyed, 1);
}

TEST_F(ProxyTest, ModeZeroMakesAndDestroysPerCommand) {
  GPeripheralProxy proxy(kModule, GPeripheralProxy::kGeneric, GPeripheralProxy::kCreatePerCommand);
  // Nothing is kept between commands in this mode, so there is no add-on to report even though the
  // module can be loaded.
  EXPECT_FALSE(proxy.HasPeripheral());
  GCountedRef answer;
  for (int i = 0; i < 3; ++i) {
    GCountedRef start(new GPageStart(0));
    answer = proxy.Process(static_cast<GCommand*>(start.Get()));
  }
  // Three page starts give three add-ons, each made, used for one command and destroyed, while the
  // proxy itself is still alive.
  EXPECT_EQ(Since().created, 3);
  EXPECT_EQ(Since().destroyed, 3);
  EXPECT_EQ(Since().commands, 3);
  // The last answer, made by the add-on, is still ours to use.
  ASSERT_NE(answer.Get(), nullptr);
  EXPECT_EQ(answer->isA(), GCommandComposite::kClassId);
  EXPECT_EQ(answer->Count(), 1u);
}

TEST_F(ProxyTest, NoAddonPassesCommandsUnchanged) {
  // Four ways to end up without an add-on: a kind with no exports, a missing module in mode 1 and
  // again in mode 0, and a good module in mode 2, which does not create one.
  for (auto [name, kind, mode] : {std::tuple{kModule, 5, 1}, std::tuple{std::u16string(u"missing"), 0, 1},
                                  std::tuple{std::u16string(u"missing"), 0, 0}, std::tuple{kModule, 0, 2}}) {
    GPeripheralProxy proxy(name, kind, mode);
    EXPECT_FALSE(proxy.HasPeripheral());
    GCountedRef start(new GPageStart(0));
    EXPECT_EQ(proxy.Process(static_cast<GCommand*>(start.Get())), start.Get());
  }
  EXPECT_EQ(Since().commands, 0);
}

// Names are never paths: a module outside the directory does not load.
TEST_F(ProxyTest, PathsAreRefused) {
  const std::u16string path = u"../fixture_modules/prn_fixture_peripheral_user";
  // Mode 1 tries to create the add-on in the constructor, so HasPeripheral shows the outcome at
  // once.
  GPeripheralProxy proxy(path, 0, 1);
  EXPECT_FALSE(proxy.HasPeripheral());
}

TEST_F(ProxyTest, RestoredProxyCreatesItsAddonInModeTwo) {
  GPeripheralProxy stored(kModule, GPeripheralProxy::kGeneric, GPeripheralProxy::kNeverCreate);
  ASSERT_FALSE(stored.HasPeripheral());
  RWVectorSink sink;
  {
    RWbostream out(sink);
    RWWriteObject(out, &stored);
    ASSERT_FALSE(out.fail());
  }
  RWMemorySource source(sink.Bytes());
  RWbistream in(source);
  auto* restored = dynamic_cast<GPeripheralProxy*>(RWReadObject(in));
  ASSERT_NE(restored, nullptr);
  // Reading the object back creates the add-on although the stored mode is still 2; that mode
  // holds back creation only in the constructor.
  EXPECT_TRUE(restored->HasPeripheral());
  EXPECT_EQ(restored->GetMode(), 2);
  EXPECT_EQ(restored->GetModuleName(), kModule);
  delete restored;
  // This one is the restored proxy's, destroyed by the delete above; `stored` never had an add-on
  // to count.
  EXPECT_EQ(Since().destroyed, 1);
}

// A composite with an add-on list puts a proxy in front of its children at
// document start and takes it out at document end.
TEST_F(ProxyTest, CompositeAddsProxiesAtDocumentStart) {
  GCountedRef chain(new GPeripheralComposite("chain", nullptr, nullptr, 1, 64, 0, 1));
  auto* composite = chain.As<GPeripheralComposite>();
  auto* own = new GState(198);
  auto* modules = new GAttributeComposite(64);
  modules->Insert(new GStringAttribute(std::string(kModule.begin(), kModule.end()), 0));
  own->Add(modules);
  // The configuration has to be in place before the document start below, since that is when the
  // module list is turned into proxies.
  composite->SetConfiguration(own);
  GCountedRef document(new GDocumentStart(u"doc", u"port", nullptr, 0));
  GCountedRef answer(composite->Process(static_cast<GCommand*>(document.Get())));
  ASSERT_EQ(composite->Count(), 1u);
  // 779 is the proxy's class id, the first one checked in KindSelectsTheExports.
  EXPECT_EQ(composite->At(0)->isA(), 779);
  GCountedRef start(new GPageStart(0));
  GCountedRef page(composite->Process(static_cast<GCommand*>(start.Get())));
  ASSERT_NE(page.Get(), nullptr);
  // A composite command is the add-on's replacement for a page start, so the command did pass
  // through the new proxy and not just the chain.
  EXPECT_EQ(page->isA(), GCommandComposite::kClassId);
  GCountedRef end(new GDocumentEnd(0));
  GCountedRef done(composite->Process(static_cast<GCommand*>(end.Get())));
  EXPECT_EQ(composite->Count(), 0u);
}

}  // namespace
