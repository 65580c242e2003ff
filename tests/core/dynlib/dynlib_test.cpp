/*
 * Exercises a library object that takes a bare module name, looks it up in a configured directory,
 * loads it on request or at the first export call, and drops its reference on unload or
 * destruction. The directories must be set before a load, which the fixture does for each of its
 * tests. The build flavour decides which fixture module can load: the add-on in kernel mode, the
 * plain extension otherwise. Results are checked from outside the object as well, by asking the
 * dynamic loader whether the module is still mapped and by reading counters kept inside the
 * add-on.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/dynlib.h"
#include "platform/os/module.h"
#include "tests/core/recordtest.h"

using namespace recordtest;

namespace {

const std::string kDir = PRN_FIXTURE_MODULE_DIR;
const char16_t kExtension[] = u"prn_fixture_extension.so";
const char16_t kAddon[] = u"prn_fixture_addon.so";

// True while the process has the module mapped (takes no lasting reference).
bool Resident(const std::string& file) {
  // RTLD_NOLOAD yields a handle only when the module is already mapped, but that handle still
  // counts as a reference. Without the dlclose below, the check itself would keep the module
  // resident and later checks would wrongly answer true.
  void* handle = dlopen((kDir + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

struct AddonState {
  int32_t enables = 0, disables = 0, lastArgument = 0, lastCookie = 0;
};

// Reads and steers the add-on fixture through a reference of the test's own.
class AddonProbe {
 public:
  // This reference keeps the add-on mapped for the probe's lifetime, so its counters outlast the
  // library objects under test and can be read after those have let go. The other methods use the
  // handle unchecked, so ok() has to be tested first.
  AddonProbe() : handle_(dlopen((kDir + "/prn_fixture_addon.so").c_str(), RTLD_NOW)) {}
  ~AddonProbe() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool ok() const { return handle_ != nullptr; }
  AddonState State() const {
    AddonState s;
    auto read = reinterpret_cast<void (*)(int32_t*, int32_t*, int32_t*, int32_t*)>(dlsym(handle_, "FixtureAddonState"));
    read(&s.enables, &s.disables, &s.lastArgument, &s.lastCookie);
    return s;
  }
  // The answer is stored in the module, not in the probe, and holds for later loads until it is
  // set again.
  void SetEnableAnswer(int32_t answer) const {
    reinterpret_cast<void (*)(int32_t)>(dlsym(handle_, "FixtureSetEnableAnswer"))(answer);
  }

 private:
  void* handle_;
};

// Points both module areas at the fixture directory, so a test need not care which area its
// flavour uses. The setting outlives a test, and TearDown therefore clears it.
class DynamicLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, kDir));
    ASSERT_TRUE(SetModuleDirectory(GModuleArea::kAddon, kDir));
  }
  void TearDown() override {
    SetModuleDirectory(GModuleArea::kDriver, "");
    SetModuleDirectory(GModuleArea::kAddon, "");
  }
  // The module that loads in this flavour: add-ons in the graphics library.
  static const char16_t* Loadable() { return kKernelMode ? kAddon : kExtension; }
  static std::string LoadableFile() { return kKernelMode ? "prn_fixture_addon.so" : "prn_fixture_extension.so"; }
};

TEST_F(DynamicLibrary, StoredFormAndSize) {
  GDynamicLibrary library(u"addon.so");
  library.SetSerialNumber(6);
  EXPECT_EQ(SaveGuts(library), std::vector<uint8_t>(Bytes().component(0, 6).u32(1).wstr(u"addon.so")));
  // The name has eight characters of two bytes each, which gives 16, and the other stored data
  // takes 8, so the size is 24.
  EXPECT_EQ(OwnStoredSize(library), 8u + 2 * 8);
  EXPECT_EQ(FileStoreBytes(&library), RWRecursiveStoreSize(&library));
  EXPECT_TRUE(library.IsKindOf(780) && library.IsKindOf(751));
  EXPECT_STREQ(RWFactory::Instance().className(780), "GDynamicLibrary");
}

TEST_F(DynamicLibrary, RestoringNeverLoads) {
  GDynamicLibrary loaded(Loadable());
  ASSERT_EQ(loaded.Load(), 1);
  // The stored form carries the path but not the loaded state, so reading an object back runs no
  // module code.
  std::unique_ptr<GDynamicLibrary> back(LoadObject<GDynamicLibrary>(SaveObject(&loaded)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->IsLoaded(), 0);
  EXPECT_EQ(back->GetPath(), Loadable());

  // Restoring a path into a loaded object unloads it.
  GDynamicLibrary other(u"elsewhere.so");
  ASSERT_TRUE(RestoreGuts(loaded, SaveGuts(other)));
  EXPECT_EQ(loaded.IsLoaded(), 0);
  EXPECT_EQ(loaded.GetPath(), u"elsewhere.so");
  EXPECT_FALSE(Resident(LoadableFile()));

  // Readers of job settings do not admit the class at all.
  std::vector<uint8_t> bytes = SaveObject(&other);
  RWMemorySource source(bytes);
  RWbistream stream(source);
  // The filter refuses this one class id. The read then gives null and leaves the stream failed,
  // so nothing after the refused object is taken as good data.
  stream.SetClassFilter([](RWClassID id) { return id != GDynamicLibrary::kClassId; });
  EXPECT_EQ(RWReadObject(stream), nullptr);
  EXPECT_FALSE(stream.good());
}

TEST_F(DynamicLibrary, ExportsOfTheLoadedModule) {
  GDynamicLibrary library(Loadable());
  EXPECT_EQ(library.IsLoaded(), 0);
  if constexpr (!kKernelMode) {
    struct {
      int32_t first, second;
    } record{7, 42};
    // Loads on first use.
    EXPECT_EQ(reinterpret_cast<intptr_t>(library.CallExport("FixtureQuery", &record)), 7042);
    EXPECT_EQ(library.IsLoaded(), 1);
    EXPECT_EQ(library.InvokeExport("FixtureEntry", 3, 4), 7);
  } else {
    // The two fixture modules answer differently: here 9 and 4 give 5, while the extension above
    // turns 3 and 4 into 7. The result therefore also tells which module was loaded.
    EXPECT_EQ(library.InvokeExport("FixtureEntry", 9, 4), 5);
    EXPECT_EQ(library.IsLoaded(), 1);
  }
  EXPECT_TRUE(Resident(LoadableFile()));
  EXPECT_EQ(library.InvokeExport("NoSuchExport", 1, 2), 0);
  EXPECT_EQ(library.CallExport("NoSuchExport", nullptr), nullptr);
  EXPECT_EQ(library.IsLoaded(), 1);  // a missing export leaves it loaded
  library.Unload();
  EXPECT_EQ(library.IsLoaded(), 0);
  EXPECT_EQ(library.GetModuleHandle(), nullptr);
  EXPECT_FALSE(Resident(LoadableFile()));
}

TEST_F(DynamicLibrary, RefusedNamesLoadNothing) {
  const char16_t* refused[] = {
      u"../fixture_modules/prn_fixture_extension.so",
      u"./prn_fixture_extension.so",
      u"sub/prn_fixture_extension.so",
      u"..\\prn_fixture_extension.so",
      u"C:prn_fixture_extension.so",
      u"..",
      u".",
      u"",
      u"libc.so.6",  // found only through a search path, which is not used
      u"missing.so",
  };
  for (const char16_t* name : refused) {
    GDynamicLibrary library(name);
    EXPECT_EQ(library.Load(), 0) << std::string(name, name + std::char_traits<char16_t>::length(name));
    // InvokeExport tries to load first, so a refused name has to end in 0 here too, the same
    // answer as for a missing export.
    EXPECT_EQ(library.InvokeExport("FixtureEntry", 1, 1), 0);
  }
  // Even the correct full path of an existing module is refused, because only bare names are
  // accepted.
  std::u16string absolute(kDir.begin(), kDir.end());
  absolute += u"/prn_fixture_extension.so";
  EXPECT_EQ(GDynamicLibrary(absolute).Load(), 0);
  // A lone surrogate is not valid UTF-16 and has no UTF-8 form, so it cannot become a file name.
  EXPECT_EQ(GDynamicLibrary(std::u16string(1, char16_t(0xD800))).Load(), 0);

  // Without a configured directory nothing loads, and a failed load is retried.
  SetModuleDirectory(GModuleArea::kDriver, "");
  SetModuleDirectory(GModuleArea::kAddon, "");
  GDynamicLibrary library(Loadable());
  // The failure must not be remembered: the same object loads once the directories are back.
  EXPECT_EQ(library.Load(), 0);
  SetModuleDirectory(GModuleArea::kDriver, kDir);
  SetModuleDirectory(GModuleArea::kAddon, kDir);
  EXPECT_EQ(library.Load(), 1);
}

TEST(ModuleNames, Acceptance) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"addon.so", true}, {"PRNADD.DLL", true}, {"a.b.so", true}, {"a..so", false},
               {"..", false},      {".", false},         {"", false},        {"a/b", false},
               {"a\\b", false},    {"c:x", false},       {"/x", false}};
  for (const Case& c : cases) EXPECT_EQ(IsAcceptableModuleName(c.name), c.ok) << c.name;
  EXPECT_FALSE(SetModuleDirectory(GModuleArea::kDriver, "relative/dir"));
  // The explicit length keeps the embedded null in the string. Built from the literal alone, the
  // name would stop at "a" and the case would not be tested.
  EXPECT_FALSE(IsAcceptableModuleName(std::string("a\0b", 3)));
}

TEST_F(DynamicLibrary, CopiesHoldTheirOwnReference) {
  auto* source = new GDynamicLibrary(Loadable());
  source->SetId(4);
  ASSERT_EQ(source->Load(), 1);
  auto* copy = static_cast<GDynamicLibrary*>(source->copy());
  // The copy takes over the loaded module but not the id, which goes back to 0.
  EXPECT_EQ(copy->GetId(), 0);
  EXPECT_EQ(copy->IsLoaded(), 1);
  EXPECT_EQ(copy->GetModuleHandle(), source->GetModuleHandle());
  delete source;
  EXPECT_TRUE(Resident(LoadableFile()));
  // The arguments 2 and 1 give a nonzero answer in both flavours, so 0 can only mean that the call
  // failed.
  EXPECT_NE(copy->InvokeExport("FixtureEntry", 2, 1), 0);
  GDynamicLibrary assigned;
  assigned = *copy;
  delete copy;
  EXPECT_EQ(assigned.IsLoaded(), 1);
  EXPECT_TRUE(Resident(LoadableFile()));
  // By now the source and the copy are gone, so this is the last reference and the module has to
  // leave the process.
  assigned.Unload();
  EXPECT_FALSE(Resident(LoadableFile()));

  GDynamicLibrary unloaded(Loadable());
  std::unique_ptr<GDynamicLibrary> unloadedCopy(static_cast<GDynamicLibrary*>(unloaded.copy()));
  EXPECT_EQ(unloadedCopy->IsLoaded(), 0);
}

TEST_F(DynamicLibrary, Equality) {
  GDynamicLibrary a(u"one.so"), b(u"two.so"), c(u"one.so");
  // Equal ids leave the path, and further down the loaded state, as the only differences that can
  // decide the comparison.
  a.SetId(3);
  b.SetId(3);
  c.SetId(3);
  EXPECT_FALSE(a.IsDeepEqual(&b));
  EXPECT_TRUE(a.IsDeepEqual(&c));
  GDynamicLibrary loaded(Loadable()), notLoaded(Loadable());
  loaded.Load();
  EXPECT_FALSE(loaded.IsDeepEqual(&notLoaded));
}

TEST_F(DynamicLibrary, AddonBracket) {
  AddonProbe probe;
  ASSERT_TRUE(probe.ok());
  // Counts are compared with this snapshot, not with zero, since the counters live in the module
  // and may already have moved.
  AddonState before = probe.State();
  {
    GDynamicLibrary addon(kAddon);
    ASSERT_EQ(addon.Load(), 1);
    // The copy is made from a loaded object, so it has to enable the add-on a second time. Leaving
    // the scope destroys both holders, which accounts for the two disables checked afterwards.
    GDynamicLibrary second(addon);
    AddonState loaded = probe.State();
    if constexpr (kKernelMode) {
      // Each holder enables the add-on for itself, with argument 0.
      EXPECT_EQ(loaded.enables, before.enables + 2);
      EXPECT_EQ(loaded.lastArgument, 0);
      EXPECT_EQ(addon.GetAddonCookie(), 0x51);
      EXPECT_EQ(second.GetAddonCookie(), 0x51);
    } else {
      EXPECT_EQ(loaded.enables, before.enables);  // plain modules are not bracketed
    }
  }
  AddonState after = probe.State();
  if constexpr (kKernelMode) {
    EXPECT_EQ(after.disables, before.disables + 2);
    EXPECT_EQ(after.lastCookie, 0x51);

    // An add-on that refuses (cookie 0) is released again within Load.
    probe.SetEnableAnswer(0);
    GDynamicLibrary refusing(kAddon);
    EXPECT_EQ(refusing.Load(), 0);
    EXPECT_EQ(refusing.GetModuleHandle(), nullptr);
    EXPECT_EQ(probe.State().enables, after.enables + 1);
    EXPECT_EQ(probe.State().disables, after.disables);  // never enabled, so never disabled
    // Restores the cookie that the other loads expect, as the answer would otherwise stay 0 while
    // the module is mapped.
    probe.SetEnableAnswer(0x51);

    // An image without "EnableAddon" does not count as loaded.
    GDynamicLibrary plain(kExtension);
    EXPECT_EQ(plain.Load(), 0);
    EXPECT_FALSE(Resident("prn_fixture_extension.so"));
  } else {
    EXPECT_EQ(after.disables, before.disables);
  }
}

}  // namespace
