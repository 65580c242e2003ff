// The built-in UI extension on the sample model: the counts it announces, the
// entries it fills (and only those), its teardown beside another extension's
// pages, and its pages on the document and device sheets.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog/window.h"
#include "platform/os/module.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "winnt40/compropsheet.h"
#include "winnt40/cpsosui.h"
#include "winnt40/modaldialog.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"
#include "winnt40/uiextension.h"
#include "winnt40/uiutil.h"
#include "settings/attributecomposite.h"
#include "settings/valueattribute.h"
#include "core/configuration.h"
#include "winnt40/uidriver.h"
#include "winnt40/uisession.h"
#include "settings/attrids.h"
#include "settings/bin.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"

using namespace uitest;

namespace {

class ExtensionTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    driver_ = std::make_unique<Driver>(printer_);
    ASSERT_TRUE(*driver_);
    GUIDriver* ui = driver_->operator->();
    data_.driver = static_cast<GDriverBase*>(ui);
    data_.settings = ui->CurrentJobSettings();
    data_.modelRoot = ui->GetModelRoot();
    colour_ = ui->GetCachedValue() == 1 ? 1 : 0;
  }
  void TearDown() override {
    UI_DESTROY(&data_);
    for (GPageRecord& record : records_) EXPECT_EQ(record.page, nullptr);
    driver_.reset();
    ResetWindowSystem();
    UiTest::TearDown();
  }
  // An array of `size` zeroed entries, each naming its page record.
  void MakeArray(uint16_t size) {
    entries_.assign(size, PropSheetPageW{});
    records_.assign(size, GPageRecord{});
    for (uint16_t i = 0; i < size; ++i) {
      records_[i].data = &data_;
      entries_[i].lParam = reinterpret_cast<LParam>(&records_[i]);
    }
    data_.pages = entries_.data();
    data_.pageCount = size;
  }
  static std::u16string Title(const PropSheetPageW& entry) { return entry.title != nullptr ? entry.title : u"-"; }
  void FreeTitles() {
    for (PropSheetPageW& entry : entries_) {
      delete[] entry.title;
      entry.title = nullptr;
    }
  }

  PrinterHandle printer_{};
  std::unique_ptr<Driver> driver_;
  GUIData data_;
  std::vector<PropSheetPageW> entries_;
  std::vector<GPageRecord> records_;
  int16_t colour_ = 0;
};

TEST_F(ExtensionTest, CountsByPageSet) {
  ASSERT_EQ(colour_, 1);  // the sample model is a colour printer
  const struct {
    uint32_t pageSet;
    int16_t count;
  } cases[] = {{3, 5}, {1, 5}, {4, 2}, {7, 7}, {0, 0}, {8, 0}};
  for (const auto& c : cases) {
    data_.pageSet = c.pageSet;
    EXPECT_EQ(UI_INITIALIZE(&data_, 0), c.count) << c.pageSet;
    EXPECT_EQ(data_.session, nullptr);  // counting opens no session
  }
}

TEST_F(ExtensionTest, FillsOnlyItsEntriesFromTheStartIndexInTabOrder) {
  data_.pageSet = 7;
  MakeArray(3 + 7 + 1);
  const int32_t loads = ResourceModuleLoadCount();
  ASSERT_EQ(UI_INITIALIZE(&data_, 3), 7);
  EXPECT_EQ(ResourceModuleLoadCount(), loads + 1);
  ASSERT_NE(data_.session, nullptr);
  for (size_t i : {0u, 1u, 2u, 10u}) {
    EXPECT_EQ(entries_[i].dialogProc, nullptr) << i;
    EXPECT_EQ(records_[i].page, nullptr) << i;
  }
  const struct {
    uint16_t templateId;
    std::u16string title;
  } expected[] = {{3000, u"Finishing"}, {6000, u"Effects"}, {2000, u"Paper"}, {1000, u"Basics"},
                  {14000, u"Color"},    {12000, u"-"},      {7000, u"-"}};
  for (size_t i = 0; i < 7; ++i) {
    const PropSheetPageW& entry = entries_[3 + i];
    EXPECT_EQ(entry.templateId, expected[i].templateId) << i;
    EXPECT_EQ(Title(entry), expected[i].title) << i;
    EXPECT_EQ(entry.instance, GetResourceModule()) << i;
    EXPECT_EQ(entry.flags, PageFlags::kRtlReading | PageFlags::kHasHelp) << i;
    ASSERT_NE(records_[3 + i].page, nullptr) << i;
    EXPECT_EQ(records_[3 + i].page->Entry(), &entry) << i;
  }
  FreeTitles();
}

TEST_F(ExtensionTest, AnArrayTooShortForItsCountIsLeftAlone) {
  data_.pageSet = 3;
  MakeArray(6);
  EXPECT_EQ(UI_INITIALIZE(&data_, 2), 0);  // 2 + 5 > 6
  for (const PropSheetPageW& entry : entries_) EXPECT_EQ(entry.dialogProc, nullptr);
  EXPECT_EQ(data_.session, nullptr);
}

TEST_F(ExtensionTest, DestroyLeavesOtherExtensionsPagesAndReleasesTheResourceModule) {
  data_.pageSet = 4;
  MakeArray(3);
  // Entry 0 belongs to another extension with a page object of its own.
  GPropertyPage* foreign = reinterpret_cast<GPropertyPage*>(&entries_);
  entries_[0].instance = &records_;
  entries_[0].dialogProc = &GPropertyPage::PropertyPageProc;
  records_[0].page = foreign;
  const int32_t loads = ResourceModuleLoadCount();
  ASSERT_EQ(UI_INITIALIZE(&data_, 1), 2);
  EXPECT_EQ(UI_DESTROY(&data_), 0);
  EXPECT_EQ(records_[0].page, foreign);
  EXPECT_EQ(records_[1].page, nullptr);
  EXPECT_EQ(records_[2].page, nullptr);
  EXPECT_EQ(data_.session, nullptr);
  EXPECT_EQ(ResourceModuleLoadCount(), loads);
  records_[0].page = nullptr;
  FreeTitles();
}

// The sheets' users: what the sheet offers while it is open.
std::vector<std::pair<uint16_t, std::u16string>>* gShown = nullptr;
int32_t Look(const GSheetView& view) {
  for (const PropSheetPageW* page : view.pages)
    gShown->push_back({page->templateId, page->title != nullptr ? page->title : u"-"});
  return 0;
}

using Shown = std::vector<std::pair<uint16_t, std::u16string>>;
// The pages of the printer's document sheet and of its device sheet.
std::pair<Shown, Shown> SheetPages(PrinterHandle printer) {
  std::pair<Shown, Shown> shown;
  SetPropertySheetUser(&Look);
  gShown = &shown.first;
  std::vector<uint8_t> out(1172);
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer, kPrinterW, out.data(), nullptr, 4 | 2), 2);
  gShown = &shown.second;
  EXPECT_EQ(PrinterProperties(nullptr, printer), 1);
  SetPropertySheetUser(nullptr);
  gShown = nullptr;
  return shown;
}

TEST_F(ExtensionTest, SheetsShowTheBuiltInPagesInTabOrder) {
  const auto [document, device] = SheetPages(printer_);
  EXPECT_EQ(document, (Shown{{3000, u"Finishing"}, {6000, u"Effects"}, {2000, u"Paper"}, {1000, u"Basics"},
                             {14000, u"Color"}}));
  EXPECT_EQ(device, (Shown{{12000, u"-"}, {7000, u"-"}}));
}

// The sample model names the line's UI extension module after the library's
// own pages and the driver extensions' host: installed beside the libraries,
// its page follows the library's on both sheets; without it the sheets are
// the library's alone.
TEST_F(ExtensionTest, TheModelsUIExtensionModuleAddsItsPageWhenInstalled) {
  const std::filesystem::path modules = directory_ / "modules";
  std::filesystem::create_directories(modules);
  for (const auto& entry : std::filesystem::directory_iterator(PRN_BINARY_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() == ".so")
      std::filesystem::create_symlink(entry.path(), modules / entry.path().filename());
  }
  std::filesystem::create_symlink(PRN_FIXTURE_UIEXT_DIR "/qvuiext.so", modules / "qvuiext.so");
  ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, modules.string()));
  const auto [document, device] = SheetPages(printer_);
  EXPECT_EQ(document, (Shown{{3000, u"Finishing"}, {6000, u"Effects"}, {2000, u"Paper"}, {1000, u"Basics"},
                             {14000, u"Color"}, {4343, u"-"}}));
  EXPECT_EQ(device, (Shown{{12000, u"-"}, {7000, u"-"}, {4343, u"-"}}));
  ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, PRN_BINARY_DIR));
}

}  // namespace

namespace {

// The installed options reach the physical settings only in configuration mode 2.
class ConfigToSettingsTest : public ExtensionTest {
 protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    GUIDriver* ui = driver_->operator->();
    options_ = dynamic_cast<GAttributeComposite*>(ui->GetDeviceConfiguration()->FindById(AttributeId::DeviceOptions));
    physical_ = dynamic_cast<GAttributeComposite*>(data_.settings->FindById(AttributeId::PhysicalGroup));
    ASSERT_NE(options_, nullptr);
    ASSERT_NE(physical_, nullptr);
    ASSERT_EQ(options_->FindById(313), nullptr);  // the sample leaves the mode to the test
    physical_->Insert(new GValueAttribute(0, 313));
    physical_->Insert(new GAttributeComposite(314));
    SetOption(201, 128);  // memory
    SetOption(204, 0);    // no duplex unit
    SetOption(226, 2);    // a hard disk
  }
  void SetOption(int32_t id, int16_t value) {
    GValueAttribute* option = FindValueAttribute(options_, id);
    if (option == nullptr) options_->Insert(option = new GValueAttribute(value, id));
    option->SetValue(value);
  }
  std::string Text(int32_t id) {
    auto* text = dynamic_cast<GStringAttribute*>(physical_->FindById(id));
    return text != nullptr ? text->String() : "<none>";
  }
  void AddOutputDevice(const char* name, std::initializer_list<std::pair<const char*, int16_t>> bins) {
    auto* device = new GPaperHandlingDevice(name, GPaperHandlingDevice::kOutputDevice, 1, 1, 0, 0, 0);
    auto* group = new GAttributeComposite(1);
    for (const auto& [bin, code] : bins) group->Insert(new GBin(bin, code, 0));
    device->AddChild(1, group);
    dynamic_cast<GAttributeComposite*>(driver_->operator->()->GetDeviceConfiguration()->FindById(AttributeId::BinPool))
        ->Insert(device);
  }
  GAttributeComposite* options_ = nullptr;
  GAttributeComposite* physical_ = nullptr;
};

TEST_F(ConfigToSettingsTest, OutsideModeTwoOnlyTheModeIsCopied) {
  SetOption(313, 1);
  EXPECT_EQ(UI_CONFIGTOSETTINGS(&data_), 0);
  EXPECT_EQ(FindValueOr(physical_, 313, -1), 1);
  EXPECT_EQ(FindValueOr(physical_, 925, -1), 64);
  EXPECT_EQ(FindValueOr(physical_, 308, -1), 1);
  EXPECT_EQ(FindValueOr(physical_, 239, -1), 0);
}

TEST_F(ConfigToSettingsTest, ModeTwoCopiesTheOptionsAndTheFirstInstalledDevices) {
  SetOption(313, 2);
  AddOutputDevice("Stapler Mailbox", {{"Top Bin", 1}, {"Mailbox 1", 4}, {"Mailbox 2", 17}, {"Stapler", 18}});
  AddOutputDevice("Stacker", {{"Stacker Bin", 5}});
  // Install the optional tray.
  ForEachChildOf(driver_->operator->()->GetDeviceConfiguration()->FindById(AttributeId::BinPool),
                 [](MPersistentComponent* member) {
                   auto* device = dynamic_cast<GPaperHandlingDevice*>(member);
                   if (device != nullptr && device->Name() == "Optional Tray 3") device->SetInstalled(1);
                   return true;
                 });
  EXPECT_EQ(UI_CONFIGTOSETTINGS(&data_), 0);
  EXPECT_EQ(FindValueOr(physical_, 313, -1), 2);
  EXPECT_EQ(FindValueOr(physical_, 925, -1), 128);
  EXPECT_EQ(FindValueOr(physical_, 308, -1), 0);
  EXPECT_EQ(FindValueOr(physical_, 310, -1), 1);
  EXPECT_EQ(FindValueOr(physical_, 239, -1), 1);
  EXPECT_EQ(FindValueOr(physical_, 275, -1), 0);
  EXPECT_EQ(Text(315), "Optional Tray 3");
  EXPECT_EQ(Text(316), "Stapler Mailbox");
  std::vector<std::string> bins;
  ForEachChildOf(physical_->FindById(314), [&](MPersistentComponent* bin) {
    bins.push_back(dynamic_cast<GStringAttribute*>(bin)->String());
    return true;
  });
  EXPECT_EQ(bins, (std::vector<std::string>{"Mailbox 1", "Mailbox 2"}));
}

}  // namespace

namespace {

// A registered driver extension's page follows the library's own on the
// document sheet, from the extension's UI module; the device sheet has none.
TEST_F(ExtensionTest, RegisteredDriverExtensionAddsItsPageToTheDocumentSheet) {
  ASSERT_EQ(QVDrv_RegisterExtension(kPrinter, 0, "drvext_fixture.so", 1), 0);
  const auto [document, device] = SheetPages(printer_);
  EXPECT_EQ(document, (Shown{{3000, u"Finishing"}, {6000, u"Effects"}, {2000, u"Paper"}, {1000, u"Basics"},
                             {14000, u"Color"}, {4242, u"-"}}));
  EXPECT_EQ(device, (Shown{{12000, u"-"}, {7000, u"-"}}));
  EXPECT_EQ(QVDrv_RegisterExtension(kPrinter, 0, "drvext_fixture.so", 0), 0);
}

}  // namespace

namespace {

std::vector<uint16_t>* gAdded = nullptr;
intptr_t AddToSheet(uintptr_t, uint32_t function, intptr_t lParam1, intptr_t) {
  if (function != Cpsui::kAddPropSheetPageW) return 0;
  gAdded->push_back(reinterpret_cast<const PropSheetPageW*>(lParam1)->templateId);
  return static_cast<intptr_t>(gAdded->size());
}

// A model that names its UI extensions (node 63 of the device configuration)
// gets exactly those, in its order: modules that load by bare name from the
// driver's directory and speak version 2, and the driver extensions' host;
// the rest are left out. The driver extension's page calls back through the
// sheet forms with the host it was given, which reads and changes the sheet's
// own settings; a pointer that is not an open sheet's host is refused.
TEST_F(ExtensionTest, ModelNamesTheSheetsExtensions) {
  const std::string fixture = std::string(PRN_BINARY_DIR) + "/drvext_fixture.so";
  void* held = dlopen(fixture.c_str(), RTLD_NOW | RTLD_LOCAL);  // keeps its report past the sheet
  ASSERT_NE(held, nullptr) << dlerror();
  auto report = reinterpret_cast<const char* (*)()>(dlsym(held, "FixtureSheetReport"));
  ASSERT_NE(report, nullptr);
  GConfiguration* configuration = (*driver_)->GetDeviceConfiguration();
  ASSERT_NE(configuration, nullptr);
  // The model's own names are set aside for the test's.
  MPersistentComponent* stock = configuration->RemoveById(63);
  auto* names = new GAttributeComposite(63);
  for (const char* name : {"uiext_fixture.so", "../uiext_fixture.so", "/tmp/uiext_fixture.so", "uiext_version3.so",
                           "missing_ui.so", "GExtensionUIManager"})
    names->Insert(new GStringAttribute(name, 0));
  configuration->Insert(names);
  ASSERT_EQ(QVDrv_RegisterExtension(kPrinter, 0, "drvext_fixture.so", 1), 0);

  ASSERT_EQ((*driver_)->FindConfigurationNode(63), names);
  // The sheets of this printer context, as the UI driver builds them.
  GUIDriver* ui = driver_->operator->();
  // The job settings afresh: the registration (pool 368) and its settings block (DEVMODE).
  ASSERT_EQ(ui->LoadDevMode({}), 1);
  ui->SetJobSettings(nullptr);
  ASSERT_NE(ui->CreateJobSettings(), nullptr);
  auto sheet = [&](int32_t pageSet) {
    std::vector<uint16_t> added;
    gAdded = &added;
    GUISheetInfo record;
    record.driver = static_cast<GDriverBase*>(ui);
    record.settings = ui->GetJobSettings();
    record.modelRoot = ui->GetModelRoot();
    record.pageSet = pageSet;
    record.sheetFunction = &AddToSheet;
    GCPSOSUI glue;
    EXPECT_LT(glue.AddPages(&record, 0), 0);
    glue.RemovePages(&record);
    gAdded = nullptr;
    return added;
  };
  EXPECT_EQ(sheet(3), (std::vector<uint16_t>{4343, 4242}));
  // Letter (31) from the sheet's settings; the 16-byte block into 64 bytes
  // (shorter: 11); the new block kept and read back whole (0).
  EXPECT_EQ(std::string(report()), "value 0 paper 31 get 11 set 0 wrong 1 again 0 fixture-sheet");
  EXPECT_EQ(sheet(4), (std::vector<uint16_t>{4343}));
  EXPECT_EQ(QVDrv_RegisterExtension(kPrinter, 0, "drvext_fixture.so", 0), 0);
  if (MPersistentComponent* removed = configuration->RemoveById(63)) DeleteIfUnreferenced(removed);
  if (stock != nullptr) configuration->Insert(stock);
  dlclose(held);
}

}  // namespace
