// Settings holder: DEVMODE plus pools become the job settings, writing back,
// defaults and presets, the application-flag gate, the per-user DEVMODE copy,
// local watermarks and the hold PIN.
#include <cstring>
#include <map>
#include <memory>

#include "holder_fixture.h"
#include "pipeline/peripheralcomposite.h"
#include "platform/classlib/flavour.h"

namespace holdertest {
namespace {

std::string PoolKeyPrefix() { return std::string(kDriverRegistryPrefix); }

// Copies, ManualDuplex, DryTime and the watermark name are all given values that differ from the
// defaults (3, 0, 5 and "Draft"), so each check shows which source supplied the setting.
TEST_F(HolderTest, DevmodeAndPrinterPoolsBecomeTheJobSettings) {
  auto* physical = Group(A::PhysicalGroup, {Value(1, A::UseSourceNames), Value(1, A::ManualDuplex)});
  auto* storage = Group(A::StorageGroup, {Group(A::WatermarkList, {Watermark("Secret", 1)})});
  auto* more = Group(A::Group368, {Value(9, A::DryTime)});
  // A pool is stored under its group's id in decimal. The three are saved before DevmodeWithCopies
  // runs, whose load would otherwise create them from the defaults.
  ASSERT_EQ(factory_->SavePool(holder_, "365", physical), 1);
  ASSERT_EQ(factory_->SavePool(holder_, "366", storage), 1);
  ASSERT_EQ(factory_->SavePool(holder_, "368", more), 1);
  for (auto* g : {physical, storage, more}) DeleteIfUnreferenced(g);

  const std::vector<uint8_t> dm = DevmodeWithCopies(4);
  ASSERT_EQ(holder_->LoadDevMode(dm), 1);
  GAttributeComposite* job = holder_->CreateJobSettings();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job, holder_->GetJobSettings());
  EXPECT_EQ(ValueIn(job, A::PrintingGroup2, A::Copies), 4);   // from the DEVMODE
  EXPECT_EQ(ValueIn(job, A::PhysicalGroup, A::ManualDuplex), 1);  // from the pools
  EXPECT_EQ(ValueIn(job, A::Group368, A::DryTime), 9);
  // FindById looks through nested levels: from the storage group it passes the watermark list and
  // the single mark in it to reach the name.
  auto* name = dynamic_cast<GStringAttribute*>(job->FindById(A::StorageGroup)->FindById(A::WatermarkEntryName));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->String(), "Secret");
  EXPECT_EQ(holder_->UsesSourceNames(), 1);
  // Building the job settings clears this bit; it stays clear until something they are made from
  // changes.
  EXPECT_EQ(holder_->StaleFlags() & GDevmodeHolder::kStaleJobSettings, 0u);

  // The DEVMODE handed out comes back: nothing is rebuilt.
  std::vector<uint8_t> out(DevmodeLayout::kTotalSize);
  ASSERT_EQ(holder_->Devmode()->CopyOut(out), DevmodeLayout::kTotalSize);
  GDevmode* before = holder_->Devmode();
  // Cleared so that a flag raised by the second load would show. The unchanged DEVMODE must leave
  // both the object and the flags as they were.
  holder_->SetStaleFlags(0);
  EXPECT_EQ(holder_->LoadDevMode(out), 1);
  EXPECT_EQ(holder_->Devmode(), before);
  EXPECT_EQ(holder_->StaleFlags(), 0u);
}

// The answer follows the job settings as their physical group comes, goes
// and is replaced, and as the job settings are rebuilt.
TEST_F(HolderTest, SourceNamesFollowTheJobSettingsAsTheyChange) {
  ASSERT_EQ(holder_->LoadDevMode(DevmodeWithCopies(1)), 1);
  GAttributeComposite* job = holder_->CreateJobSettings();
  ASSERT_NE(job, nullptr);
  // RemoveById takes out one match at a time and hands it to the caller, so the loop runs until
  // none is left and releases each.
  auto dropPhysical = [&] {
    while (MPersistentComponent* removed = job->RemoveById(A::PhysicalGroup)) DeleteIfUnreferenced(removed);
  };
  // With no physical group in the tree the answer is 0, not the one given before.
  dropPhysical();
  EXPECT_EQ(holder_->UsesSourceNames(), 0);
  job->Insert(Group(A::PhysicalGroup, {Value(1, A::UseSourceNames)}));
  EXPECT_EQ(holder_->UsesSourceNames(), 1);
  dropPhysical();
  job->Insert(Group(A::PhysicalGroup, {Value(0, A::UseSourceNames)}));
  EXPECT_EQ(holder_->UsesSourceNames(), 0);
  // An earlier group of the id, nested in another, is the one FindById finds.
  dropPhysical();
  // The nested group says 1 and the direct one says 0. As the nested one was inserted first, the
  // expected answer is 1, matching the search order of FindById.
  job->Insert(Group(A::Group368, {Group(A::PhysicalGroup, {Value(1, A::UseSourceNames)})}));
  job->Insert(Group(A::PhysicalGroup, {Value(0, A::UseSourceNames)}));
  EXPECT_EQ(holder_->UsesSourceNames(), 1);
  while (MPersistentComponent* removed = job->RemoveById(A::Group368)) DeleteIfUnreferenced(removed);
  // The nested group has gone with Group368, so this drops the direct one and the next insert
  // starts from a tree without any.
  dropPhysical();
  job->Insert(Group(A::PhysicalGroup, {Value(0, A::UseSourceNames)}));
  EXPECT_EQ(holder_->UsesSourceNames(), 0);

  // Rebuilt job settings are read afresh.
  auto* physical = Group(A::PhysicalGroup, {Value(1, A::UseSourceNames)});
  ASSERT_EQ(factory_->SavePool(holder_, "365", physical), 1);
  DeleteIfUnreferenced(physical);
  // The pool was written through the factory, not the holder, so the job settings are marked stale
  // by hand. The answer must then come from the stored 1 and not from the 0 in the old tree.
  holder_->SetStaleFlags(GDevmodeHolder::kStaleJobSettings);
  EXPECT_EQ(holder_->UsesSourceNames(), 1);
  EXPECT_NE(holder_->GetJobSettings(), nullptr);
}

TEST_F(HolderTest, LoadingStampsTimeBiasAndKernelTakesTheApplicationFlags) {
  std::vector<uint8_t> dm = DevmodeWithCopies(1);
  // The interface library's stamp: flags at 256, bias in minutes at 260.
  dm[256] = 0x00;
  // Flags are little-endian: the bytes 00 01 04 00 read as 0x00040100.
  dm[257] = 0x01;
  dm[258] = 0x04;
  dm[259] = 0x00;
  dm[260] = 60;
  dm[261] = 0;
  // Starting from 0 separates the builds: the kernel library must pick up the stamped flags, while
  // the user build must leave its own alone.
  holder_->SetAppFlags(0);
  ASSERT_EQ(holder_->LoadDevMode(dm), 1);
  EXPECT_EQ(holder_->GetAppFlags(), kKernelMode ? 0x40100u : 0u);
  GLocalTime local, shifted;
  int32_t bias = 0;
  // The bias reaches the factory in both builds, whatever happens to the flags.
  factory_->GetLocalTimes(&local, &shifted, &bias);
  EXPECT_EQ(bias, 60);
  // A DEVMODE cut short is still only read within its bytes.
  std::vector<uint8_t> shortDm(dm.begin(), dm.begin() + 240);
  EXPECT_EQ(holder_->LoadDevMode(shortDm), 1);
}

// The stamp is read only from a DEVMODE of the driver's whole layout, and
// the bits that would rasterise the whole job (0x200000, 0x400000,
// 0x04000000, 0x08000000) are not taken from it.
TEST_F(HolderTest, KernelTakesOnlyTheCheapFlagsOfAWholeLayoutsStamp) {
  struct Case {
    uint32_t stamped;
    size_t length;          // bytes handed in
    uint16_t driverExtra;   // dmDriverExtra
    uint16_t headerSize;    // the private header's own size word
    uint32_t kernel;        // flags the kernel library keeps
  };
  // A whole layout is 220 public bytes plus 952 extra, 1172 in all. The first case stamps every
  // bit and so shows the full set that is kept; the next three are that set applied to other
  // stamps, such as 0x00FF0000 & 0x528E23AD = 0x008E0000. The last three each break one condition,
  // and nothing is taken.
  const Case cases[] = {
      {0xFFFFFFFFu, 1172, 952, 46, 0x528E23ADu},
      {0x00FF0000u, 1172, 952, 46, 0x008E0000u},
      {0x0C600000u, 1172, 952, 46, 0u},
      {0x40000001u, 1172, 952, 46, 0x40000001u},
      {0xFFFFFFFFu, 600, 952, 46, 0u},     // cut short
      {0xFFFFFFFFu, 1172, 900, 46, 0u},    // another driver's extra size
      {0xFFFFFFFFu, 1172, 952, 0xB9, 0u},  // a damaged header
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    // The copies run from 3 to 9, so no case hands in the DEVMODE of the one before, which the
    // holder could recognise and leave as it is.
    std::vector<uint8_t> dm = DevmodeWithCopies(2 + n);
    // Writes the stamp low byte first: 0x40000001 becomes 01 00 00 40.
    for (int i = 0; i < 4; ++i) dm[256 + i] = static_cast<uint8_t>(c.stamped >> (8 * i));
    // dmDriverExtra is a little-endian word at 70: 952 is 0x03B8, stored as B8 03. The private
    // header's size word at 222 is patched the same way.
    dm[70] = static_cast<uint8_t>(c.driverExtra);
    dm[71] = static_cast<uint8_t>(c.driverExtra >> 8);
    dm[222] = static_cast<uint8_t>(c.headerSize);
    dm[223] = static_cast<uint8_t>(c.headerSize >> 8);
    dm.resize(c.length);
    // A recognisable start value. The user build must keep it, and the kernel build must replace
    // it even when the result is 0.
    holder_->SetAppFlags(0x12345678);
    // The result is not checked, since some cases are damaged on purpose and the flags are what is
    // being tested.
    holder_->LoadDevMode(dm);
    EXPECT_EQ(holder_->GetAppFlags(), kKernelMode ? c.kernel : 0x12345678u) << "case " << n;
  }
}

TEST_F(HolderTest, WritingBackPutsGroupsInPoolsAndTheRestInTheDevmode) {
  holder_->LoadDevMode({});
  // Works on a deep copy, so the holder sees the changes through ApplySettings alone.
  auto* tree = static_cast<GAttributeComposite*>(holder_->CreateJobSettings()->DeepCopy());
  static_cast<GValueAttribute*>(tree->FindById(A::Group368)->FindById(A::DryTime))->SetValue(11);
  static_cast<GValueAttribute*>(tree->FindById(A::PrintingGroup2)->FindById(A::Copies))->SetValue(6);
  // The sample model's defaults have no such group, so it is added here to check that it is kept
  // out of the DEVMODE as well.
  tree->Insert(Group(A::DeviceSettingsGroup, {Value(1, 9999)}));
  // A hold PIN in the job and (wrongly) in a printer-level group.
  tree->FindById(A::PrintingGroup)->Insert(new GStringAttribute("1234", HolderKeys::kHoldPin));
  tree->FindById(A::StorageGroup)->Insert(new GStringAttribute("4321", HolderKeys::kHoldPin));

  // ApplySettings may take the printer-level groups out while it writes the DEVMODE, but the
  // caller's tree must have all its children again afterwards.
  const uint32_t countBefore = tree->Count();
  ASSERT_EQ(holder_->ApplySettings(tree, 1), 1);
  EXPECT_EQ(tree->Count(), countBefore);  // every group is back
  EXPECT_NE(tree->FindById(A::DeviceSettingsGroup), nullptr);

  // ReadStoredObject hands over a new object, or null when nothing usable is stored; the caller
  // releases it.
  GAttributeComposite* pool368 = holder_->ReadStoredObject(A::Group368);
  GAttributeComposite* pool366 = holder_->ReadStoredObject(A::StorageGroup);
  if constexpr (kKernelMode) {
    // The graphics library never stores pools.
    EXPECT_EQ(pool368, nullptr);
  } else {
    ASSERT_NE(pool368, nullptr);
    ASSERT_NE(pool366, nullptr);
    EXPECT_EQ(ValueAt(pool368, A::DryTime), 11);
    // The PIN belongs to one job, so it is dropped from the printer's pool here, while the one in
    // the printing group must reach the DEVMODE below.
    EXPECT_EQ(pool366->FindById(HolderKeys::kHoldPin), nullptr);
  }
  DeleteIfUnreferenced(pool368);
  DeleteIfUnreferenced(pool366);

  // The DEVMODE carries the job, not the printer-level groups.
  MPersistentComponent* dmTree = holder_->Devmode()->Settings();
  ASSERT_NE(dmTree, nullptr);
  EXPECT_EQ(ValueIn(dmTree, A::PrintingGroup2, A::Copies), 6);
  EXPECT_NE(dmTree->FindById(A::PrintingGroup)->FindById(HolderKeys::kHoldPin), nullptr);
  for (int32_t id : {A::PhysicalGroup, A::StorageGroup, A::Group368, A::DeviceSettingsGroup})
    EXPECT_EQ(dmTree->FindById(id), nullptr) << id;
  // Writing back makes the built job settings out of date, so the bit must be set for the next
  // request to rebuild them.
  EXPECT_NE(holder_->StaleFlags() & GDevmodeHolder::kStaleJobSettings, 0u);
  DeleteIfUnreferenced(tree);
}

// A load without a DEVMODE fills in pools that do not exist yet but must not touch a stored one.
TEST_F(HolderTest, LoadingDefaultsKeepsStoredPoolsAndCreatesMissingOnes) {
  // ManualDuplex is stored as 1 because the model's default is 0; an overwritten pool would
  // therefore show.
  auto* physical = Group(A::PhysicalGroup, {Value(1, A::ManualDuplex), Value(1, A::UseSourceNames)});
  ASSERT_EQ(factory_->SavePool(holder_, "365", physical), 1);
  DeleteIfUnreferenced(physical);

  ASSERT_EQ(holder_->LoadDevMode({}), 1);  // no stored DEVMODE: defaults
  EXPECT_EQ(holder_->LoadedFromDefaults(), 1);
  GAttributeComposite* stored = holder_->ReadStoredObject(A::PhysicalGroup);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(ValueAt(stored, A::ManualDuplex), 1);  // not overwritten by the default 0
  DeleteIfUnreferenced(stored);
  GAttributeComposite* created = holder_->ReadStoredObject(A::Group368);
  if constexpr (kKernelMode) {
    EXPECT_EQ(created, nullptr);
  } else {
    ASSERT_NE(created, nullptr);
    // 5 is the DryTime that AddSettingsModel puts in the default group.
    EXPECT_EQ(ValueAt(created, A::DryTime), 5);
  }
  DeleteIfUnreferenced(created);

  // A second load without a DEVMODE makes a new DEVMODE object: a mark left
  // on the first is gone (its address may well be reused for the new one).
  GDevmode* first = holder_->Devmode();
  ASSERT_NE(first, nullptr);
  first->SetTimeBias(1234);
  ASSERT_EQ(holder_->LoadDevMode({}), 1);
  ASSERT_EQ(holder_->LoadDevMode({}), 1);
  ASSERT_NE(holder_->Devmode(), nullptr);
  EXPECT_NE(holder_->Devmode()->TimeBias(), 1234);
}

// One missing pool is enough for the job settings to start from the defaults, even though a
// DEVMODE is loaded; groups that are stored are still laid over them.
TEST_F(HolderTest, MissingPoolsGiveTheDefaultsButStoredGroupsWin) {
  auto* physical = Group(A::PhysicalGroup, {Value(1, A::ManualDuplex)});
  ASSERT_EQ(factory_->SavePool(holder_, "365", physical), 1);
  DeleteIfUnreferenced(physical);
  GDevmodeHolder::SetProcessAppFlags(0);
  ASSERT_EQ(holder_->LoadDevMode(DevmodeWithCopies(4)), 1);
  // Pools 366 and 368 exist only in the user build (made from defaults at load).
  if (!kKernelMode) {
    // The kernel build needs no delete: it stores no pools by itself, so 366 and 368 were never
    // there.
    ASSERT_EQ(factory_->DeletePrinterData(holder_, "368"), 1);
  }
  GAttributeComposite* job = holder_->CreateJobSettings();
  // The loaded DEVMODE says 4 copies, so 3 proves that the defaults were used instead of it.
  EXPECT_EQ(ValueIn(job, A::PrintingGroup2, A::Copies), 3);  // defaults with the driver-name preset
  EXPECT_EQ(ValueIn(job, A::PhysicalGroup, A::ManualDuplex), 1);
  EXPECT_EQ(ValueIn(job, A::Group368, A::DryTime), 5);
}

TEST_F(HolderTest, PresetNameOfTheDriverName) {
  struct Case {
    const char16_t* driver;
    const char16_t* preset;
  };
  // The name is cut one character before the first "series" or "PCL", in either case. In
  // "ColourLaser 5500 SERIES PCL" the match starts at index 17, so the first 16 characters stay
  // and the space goes. A name without a match stays whole.
  for (Case c : {Case{u"ColourLaser 5500 Series", u"ColourLaser 5500"}, Case{u"ColourLaser 5500 SERIES PCL", u"ColourLaser 5500"},
                 Case{u"ColourLaser 5500 PCL XL", u"ColourLaser 5500"}, Case{u"Office", u"Office"},
                 // A match at the start leaves nothing (no character before it to drop).
                 Case{u"PCL6 Universal", u""}, Case{u"series", u""}, Case{u"", u""}}) {
    EXPECT_EQ(PresetNameFromDriverName(c.driver), std::u16string(c.preset)) << std::string(c.driver, c.driver + 5);
  }
}

TEST_F(HolderTest, DefaultsTakeThePresetOfBaseOrOfTheDriverName) {
  struct Case {
    const char* printer;
    const char16_t* driver;
    const char16_t* base;
    int16_t copies;
  };
  for (Case c : {Case{"P1", u"ColourLaser 5500 Series", nullptr, 3}, Case{"P2", u"ColourLaser 5500 Series", u"Office", 7},
                 Case{"P3", u"ColourLaser 5500 Series", u"<none>", 3}, Case{"P4", u"PCL Office", nullptr, 1},
                 Case{"P5", u"Unknown model", nullptr, 1}}) {
    // Each case has a printer of its own, because "Base" is stored per printer and would otherwise
    // reach the next case.
    ASSERT_TRUE(SpoolerAddPrinter({c.printer, "x", "LPT1:", kModel, {}, "RAW"}));
    TestHolder* h = MakeHolder(c.printer, c.driver);
    ASSERT_NE(h, nullptr);
    if (c.base != nullptr) {
      ASSERT_EQ(factory_->SetPrinterString(h, "Base", c.base), 1);
    }
    GAttributeComposite* defaults = h->BuildDefaults();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->GetId(), A::DefaultsGroup);
    EXPECT_EQ(ValueIn(defaults, A::PrintingGroup2, A::Copies), c.copies) << c.printer;
    // The current media became the default paper key.
    EXPECT_EQ(defaults->FindById(A::PrintingGroup)->FindById(A::CurrentMedia), nullptr);
    // The document group's CurrentMedia, 9 in the sample model, has moved into the printing group
    // under the paper key's id.
    EXPECT_EQ(ValueIn(defaults, A::PrintingGroup, A::PaperSizeKey), h->GetDefaultPaperKey());
    EXPECT_NE(defaults->FindById(A::PageDefaultsGroup), nullptr);
    DeleteIfUnreferenced(defaults);
  }
}

// The defaults read "Base" and the machine's code page at every rebuild; kept
// between rebuilds, they still follow every change.
TEST_F(HolderTest, DefaultsFollowChangedBaseAndCodePage) {
  ASSERT_TRUE(SpoolerAddPrinter({"P6", "x", "LPT1:", kModel, {}, "RAW"}));
  TestHolder* h = MakeHolder("P6", u"ColourLaser 5500 Series");
  ASSERT_NE(h, nullptr);
  const char* codePageKey = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
  struct Step {
    const char16_t* base;  // null: removed
    uint32_t codePage;
    int16_t copies;
    int16_t trueTypeDefault;
  };
  int n = 0;
  // The steps change "Base" alone, then the code page alone, then "Base" again, and at the end
  // both at once, so a kept result that watches just one of the two would fail.
  for (Step step : {Step{nullptr, 1252, 3, 0}, Step{u"Office", 1252, 7, 0}, Step{u"Office", 932, 7, 1},
                    Step{u"<none>", 932, 3, 1}, Step{u"Office", 950, 7, 1}, Step{nullptr, 437, 3, 0}}) {
    if (step.base != nullptr) {
      ASSERT_EQ(factory_->SetPrinterString(h, "Base", step.base), 1);
    } else {
      // The result is ignored because the first step has no "Base" to delete.
      factory_->DeletePrinterData(h, "Base");
    }
    ASSERT_TRUE(RegistrySetDword(kRegRootLocalMachine, codePageKey, "OEMCP", step.codePage));
    // The second round builds with nothing changed and must give the same answer as the first.
    for (int twice = 0; twice < 2; ++twice) {
      GAttributeComposite* defaults = h->BuildDefaults();
      ASSERT_NE(defaults, nullptr);
      EXPECT_EQ(ValueIn(defaults, A::PrintingGroup2, A::Copies), step.copies) << "step " << n;
      DeleteIfUnreferenced(defaults);
      // This flag is set in the device configuration, not in the tree BuildDefaults returns, so it
      // is read there and after the build.
      auto* flag = dynamic_cast<GValueAttribute*>(h->GetDeviceConfiguration()->FindById(A::PsTrueTypeDefault));
      ASSERT_NE(flag, nullptr);
      if (!kKernelMode) EXPECT_EQ(flag->GetValue(), step.trueTypeDefault) << "step " << n;
    }
    ++n;
  }
}

TEST_F(HolderTest, PrinterDataOverridesPhysicalDefaults) {
  // This name is tied to ManualDuplex by the map that AddSettingsModel adds. The stored 1 replaces
  // the default 0 in the user build; the kernel build keeps the default.
  ASSERT_EQ(factory_->SetPrinterDword(holder_, "ManualDuplexValue", 1), 1);
  GAttributeComposite* defaults = holder_->BuildDefaults();
  EXPECT_EQ(ValueIn(defaults, A::PhysicalGroup, A::ManualDuplex), kKernelMode ? 0 : 1);
  DeleteIfUnreferenced(defaults);
}

TEST_F(HolderTest, ApplicationFlagGate) {
  const char* key = "SOFTWARE\\Quvantis\\QV FA Drivers";
  struct Case {
    int64_t user;     // -1 missing, -2 a string value
    int64_t machine;  // -1 missing
    uint32_t flags;
  };
  int n = 0;
  // The user's number decides when there is one: 0 clears the two bits although the machine says
  // 1, and 1 keeps them although the machine says 0. A missing or string value passes the question
  // on to the machine's, and with neither the bits stay.
  for (Case c : {Case{-1, -1, 0x40100}, Case{0, 1, 0}, Case{1, 0, 0x40100}, Case{-2, 0, 0}, Case{-1, 0, 0},
                 Case{-2, -1, 0x40100}}) {
    // Both values are removed first, so nothing is left over from the case before.
    RegistryDeleteValue(kRegRootCurrentUser, key, "EnableDevmodeAppflag");
    RegistryDeleteValue(kRegRootLocalMachine, key, "EnableDevmodeAppflag");
    if (c.user >= 0) RegistrySetDword(kRegRootCurrentUser, key, "EnableDevmodeAppflag", static_cast<uint32_t>(c.user));
    // The string reads "0" on purpose: if it were taken as a number, the last case would lose its
    // bits.
    if (c.user == -2) RegistrySetString(kRegRootCurrentUser, key, "EnableDevmodeAppflag", u"0");
    if (c.machine >= 0)
      RegistrySetDword(kRegRootLocalMachine, key, "EnableDevmodeAppflag", static_cast<uint32_t>(c.machine));
    // 0x20 lies outside the gated bits and must come through in each case of the user build.
    GDevmodeHolder::SetProcessAppFlags(0x40100 | 0x20);
    holder_->RefreshApplicationFlags();
    EXPECT_EQ(holder_->GetAppFlags(), kKernelMode ? 0u : (c.flags | 0x20)) << "case " << n;
    ++n;
  }
}

TEST_F(HolderTest, PublicOnlyApplicationsSeeAndStoreOnlyThePublicPart) {
  std::vector<uint8_t> full = DevmodeWithCopies(2);
  ASSERT_TRUE(RegistrySetValue(kRegRootCurrentUser, "Printers\\DevModes2", "Colour 1", kRegBinary, full.data(),
                               full.size()));
  // These are the bits the application flag test gates; in the user build they limit the caller to
  // the 220-byte public part.
  holder_->SetAppFlags(0x40100);
  // Argument 0 only asks for the size and leaves the stored copy alone; 1 also trims the copy, as
  // the two reads of the registry show.
  EXPECT_EQ(holder_->DevmodeSize(0), kKernelMode ? 1172 : 220);
  RegistryValue value;
  ASSERT_TRUE(RegistryGetValue(kRegRootCurrentUser, "Printers\\DevModes2", "Colour 1", &value));
  EXPECT_EQ(value.data.size(), 1172u);  // no trim without the flag

  EXPECT_EQ(holder_->DevmodeSize(1), kKernelMode ? 1172 : 220);
  ASSERT_TRUE(RegistryGetValue(kRegRootCurrentUser, "Printers\\DevModes2", "Colour 1", &value));
  if constexpr (kKernelMode) {
    EXPECT_EQ(value.data, full);
  } else {
    ASSERT_EQ(value.data.size(), 220u);
    EXPECT_EQ(value.data[68] | (value.data[69] << 8), 220);  // dmSize
    EXPECT_EQ(value.data[70] | (value.data[71] << 8), 0);    // dmDriverExtra
    // Apart from the two size words at 68 to 71, all 220 bytes must equal the original, so
    // trimming may not alter any public field.
    EXPECT_TRUE(std::equal(value.data.begin(), value.data.begin() + 68, full.begin()));
    EXPECT_TRUE(std::equal(value.data.begin() + 72, value.data.end(), full.begin() + 72));
  }
  // Without the flags the full 1172 is reported again, although the stored copy stays trimmed.
  holder_->SetAppFlags(0);
  EXPECT_EQ(holder_->DevmodeSize(1), 1172);
}

TEST_F(HolderTest, HoldPinIsStrippedFromThePerUserDevmodeCopy) {
  // The PIN is placed in the printing group, where a job's own settings carry it.
  const std::vector<uint8_t> withPin = DevmodeWithCopies(2, "1234");
  {
    // The job's own DEVMODE keeps the PIN.
    GDevmode check(holder_, 0);
    MPersistentComponent* tree = check.ReadBlob(withPin, 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree->FindById(HolderKeys::kHoldPin), nullptr);
    DeleteIfUnreferenced(tree);
  }
  ASSERT_TRUE(RegistrySetValue(kRegRootCurrentUser, "Printers\\DevModes2", "Colour 1", kRegBinary, withPin.data(),
                               withPin.size()));
  // No flags are set here, so removing the PIN does not depend on the public-only case. The
  // DEVMODE keeps its full length; it is the settings tree inside that is rewritten.
  EXPECT_EQ(holder_->DevmodeSize(1), 1172);
  RegistryValue value;
  ASSERT_TRUE(RegistryGetValue(kRegRootCurrentUser, "Printers\\DevModes2", "Colour 1", &value));
  if constexpr (kKernelMode) {
    EXPECT_EQ(value.data, withPin);
  } else {
    ASSERT_EQ(value.data.size(), 1172u);
    GDevmode check(holder_, 0);
    MPersistentComponent* tree = check.ReadBlob(value.data, 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->FindById(HolderKeys::kHoldPin), nullptr);
    EXPECT_EQ(ValueIn(tree, A::PrintingGroup2, A::Copies), 2);  // the rest is kept
    DeleteIfUnreferenced(tree);
  }
}

TEST_F(HolderTest, LocalWatermarksNeedACanonicalPrinterUuid) {
  struct Case {
    const char16_t* uuid;
    bool used;
  };
  // The text must be 36 characters of hex digits with hyphens in the usual places. Either letter
  // case will do, but braces, a missing digit, an underscore or a "g" will not.
  for (Case c : {Case{u"0f8fad5b-d9cb-469f-a165-70867728950e", true}, Case{u"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
                 Case{u"{0f8fad5b-d9cb-469f-a165-70867728950e}", false}, Case{u"..\\..\\Other\\Key", false},
                 Case{u"0f8fad5b-d9cb-469f-a165-70867728950", false}, Case{u"0f8fad5b_d9cb-469f-a165-70867728950e", false},
                 Case{u"0f8fad5b-d9cb-469f-a165-70867728950g", false}, Case{u"", false}}) {
    EXPECT_EQ(IsCanonicalUuid(c.uuid), c.used);
    factory_->SetPrinterString(holder_, "PrinterUUID", c.uuid);
    const std::string name = holder_->LocalWatermarkPoolName();
    if (c.used) {
      // The UUID becomes one step of the key path, exactly as written: upper case is not folded.
      // That is why anything not canonical gives an empty name and no local pool.
      EXPECT_EQ(name, "???\\2147483649\\" + PoolKeyPrefix() + "\\" + std::string(c.uuid, c.uuid + 36) +
                          "\\LocalWatermarkPoolData\\LocalWatermarkPool");
    } else if (!c.used) {
      EXPECT_EQ(name, "");
    }
  }
}

#if !PRN_KERNEL_MODE  // the graphics library stores no pools
TEST_F(HolderTest, UserWatermarksTravelThroughTheLocalPool) {
  const char16_t* uuid = u"0f8fad5b-d9cb-469f-a165-70867728950e";
  factory_->SetPrinterString(holder_, "PrinterUUID", uuid);
  holder_->SetPerUserWatermarks(1);
  holder_->LoadDevMode({});
  auto* tree = static_cast<GAttributeComposite*>(holder_->CreateJobSettings()->DeepCopy());
  MPersistentComponent* list = tree->FindById(A::StorageGroup)->FindById(A::WatermarkList);
  // The origin mark is what sends this entry to the local pool when the settings are applied.
  list->Insert(Watermark("Mine", HolderKeys::kLocalWatermark));
  ASSERT_EQ(holder_->ApplySettings(tree, 1), 1);
  DeleteIfUnreferenced(tree);

  // The printer's pool no longer needs to hold it: drop it there.
  auto* printerOnly = Group(A::StorageGroup, {Group(A::WatermarkList, {Watermark("Draft", 0)})});
  // Pool 366 now holds nothing but "Draft", so if "Mine" turns up in the job it can only have come
  // from the local pool.
  ASSERT_EQ(factory_->SavePool(holder_, "366", printerOnly), 1);
  DeleteIfUnreferenced(printerOnly);

  GAttributeComposite* job = holder_->CreateJobSettings();
  MPersistentComponent* marks = job->FindById(A::StorageGroup)->FindById(A::WatermarkList);
  ASSERT_NE(marks, nullptr);
  ASSERT_EQ(marks->Count(), 2u);
  std::unique_ptr<MComponentIterator> it(marks->CreateIterator());
  // Collected by name, so the test does not depend on the order in which the two lists are joined.
  std::map<std::string, int16_t> origins;
  while (it->Advance()) {
    auto* name = dynamic_cast<GStringAttribute*>(it->Current()->FindById(A::WatermarkEntryName));
    ASSERT_NE(name, nullptr);
    origins[name->String()] = ValueAt(it->Current(), HolderKeys::kWatermarkOrigin);
  }
  EXPECT_EQ(origins["Draft"], HolderKeys::kPrinterWatermark);  // unmarked: the printer's
  EXPECT_EQ(origins["Mine"], HolderKeys::kLocalWatermark);
}
#endif

TEST_F(HolderTest, PoolsRestoreSettingsClassesOnly) {
  // A pool holding a class that is not a settings class (a mapping list, a
  // peripheral) is refused whole; settings classes are read.
  auto* foreign = new GResourceMappingList(A::PhysicalGroup);
  ASSERT_EQ(factory_->SavePool(holder_, "365", foreign), 1);
  DeleteIfUnreferenced(foreign);
  EXPECT_EQ(holder_->ReadStoredObject(A::PhysicalGroup), nullptr);
  auto* nested = Group(A::PhysicalGroup, {new GPeripheralComposite(5)});
  // Makes sure the peripheral really is in the group; if the insert had been turned down, the
  // refusal below would prove nothing.
  ASSERT_EQ(nested->Count(), 1u);
  ASSERT_EQ(factory_->SavePool(holder_, "365", nested), 1);
  DeleteIfUnreferenced(nested);
  EXPECT_EQ(holder_->ReadStoredObject(A::PhysicalGroup), nullptr);
  // The counterpart: the same pool with a settings class nested in it must be read, so the
  // refusals above are not simply a pool that never loads.
  auto* fine = Group(A::PhysicalGroup, {new GFormToTrayDatabase(A::FormToTrayDatabase)});
  ASSERT_EQ(factory_->SavePool(holder_, "365", fine), 1);
  DeleteIfUnreferenced(fine);
  GAttributeComposite* read = holder_->ReadStoredObject(A::PhysicalGroup);
  ASSERT_NE(read, nullptr);
  DeleteIfUnreferenced(read);
}

TEST_F(HolderTest, ResourceModulePathJoinsModuleDirectoryAndModelString) {
  // The directory comes from TestFactory and the last part from the loaded model; they are joined
  // with a forward slash and no file extension is added.
  EXPECT_EQ(holder_->GetResourceModulePath(), u"/opt/prn/lib/Quvantis ColourLaser 5500 PCL XL");
}

}  // namespace
}  // namespace holdertest
