// Driver extensions as an administrator installs them and a job meets them:
// the fixture extension is registered through the interface library's export,
// its tray and bin appear in the printer's device model and in the paper
// sources the Paper tab lists, a job printed through the graphics library
// carries its bytes at the document and page boundaries, and unregistering
// leaves the printer as it was.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/association.h"
#include "core/resourcemap.h"
#include "settings/bin.h"
#include "settings/paperhandling.h"
#include "settings/peripheralgroups.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/statestore.h"
#include "tools/driverhost.h"
#include "winnt40/uitypes.h"

namespace {

namespace dh = driverhost;
namespace A = AttributeId;

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
const std::string kUiLibrary = std::string(PRN_BINARY_DIR) + "/libprnui.so";
constexpr char kDriver[] = "Quvantis ColourLaser 5500 Series PCL XL";

using Register = uint16_t (*)(const char*, uint32_t, const char*, int32_t);
using Caps = int32_t (*)(PrinterHandle, const char16_t*, uint16_t, void*, const uint8_t*);

// What registration may change, copied out of the printer as a fresh driver
// context sees it: the device model's paper handling and maps, and the stored
// registration and settings-block groups.
struct PrinterState {
  std::vector<GCountedPtr> nodes;

  bool operator==(const PrinterState& other) const {
    if (nodes.size() != other.nodes.size()) return false;
    bool same = true;
    for (size_t i = 0; i < nodes.size(); ++i) {
      MPersistentComponent* a = nodes[i].Get();
      MPersistentComponent* b = other.nodes[i].Get();
      const bool equal = (a == nullptr) == (b == nullptr) && (a == nullptr || a->IsDeepEqual(b));
      EXPECT_TRUE(equal) << "node " << i;
      same = same && equal;
    }
    return same;
  }
  MPersistentComponent* Bins() const { return nodes[0].Get(); }
  MPersistentComponent* Sources() const { return nodes[1].Get(); }
  MPersistentComponent* PjlBins() const { return nodes[3].Get(); }
  MPersistentComponent* Registrations() const { return nodes[4].Get(); }
};

GCountedPtr Copy(MPersistentComponent* node) { return GCountedPtr(node != nullptr ? node->DeepCopy() : nullptr); }

MPersistentComponent* PeripheralNode(GDriverContext& context, int32_t peripheral, int32_t id) {
  MPersistentComponent* root = context.GetModelRoot();
  auto* node = dynamic_cast<MPeripheralGroups*>(root != nullptr ? root->FindById(peripheral) : nullptr);
  MPersistentComponent* configuration = node != nullptr ? reinterpret_cast<MPersistentComponent*>(node->GetConfiguration()) : nullptr;
  return configuration != nullptr ? configuration->FindById(id) : nullptr;
}

PrinterState Snapshot(const char* printer) {
  PrinterState state;
  dh::SettingsHolder holder;
  holder.SetNames(Utf8ToUtf16(printer), Utf8ToUtf16(kDriver), u"USB001");
  holder.handle = SpoolerOpenPrinter(printer);
  if (holder.handle == kNoPrinter || GetDriverServer()->LoadModelFile(&holder) == 0) return state;
  holder.LoadDevMode({});
  GAttributeComposite* job = holder.CreateJobSettings();
  holder.ApplyInstalledOptions(job);
  state.nodes.push_back(Copy(holder.GetBinPool()));
  state.nodes.push_back(Copy(holder.GetSourceMapping()));
  state.nodes.push_back(Copy(PeripheralNode(holder, A::PdlNode, A::PdlTrayMap)));
  state.nodes.push_back(Copy(PeripheralNode(holder, A::PjlNode, A::PjlBinMap)));
  for (int32_t group : {A::Group368, A::Group367, A::PhysicalGroup}) {
    GAttributeComposite* stored = holder.ReadStoredObject(group);
    state.nodes.emplace_back(stored);
    if (stored != nullptr) DeleteIfUnreferenced(stored);
  }
  SpoolerClosePrinter(holder.handle);
  return state;
}

GPaperHandlingDevice* Device(MPersistentComponent* bins, const std::string& name) {
  GPaperHandlingDevice* found = nullptr;
  MComponentIterator* it = bins != nullptr ? bins->CreateIterator() : nullptr;
  while (it != nullptr && it->Advance()) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(it->Current());
    if (device != nullptr && device->Name() == name) found = device;
  }
  delete it;
  return found;
}

MPersistentComponent* FirstMember(GPaperHandlingDevice* device) {
  MComponentIterator* it = device != nullptr ? device->CreateIterator() : nullptr;
  MPersistentComponent* first = it != nullptr && it->Advance() ? it->Current() : nullptr;
  delete it;
  return first;
}

class ExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = new std::filesystem::path(teststate::UseFreshStore("extensions"));
    setenv("PRN_STATE_DIR", directory_->c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    // Loaded once: its keep-alive holds the library for the process.
    if (ui_ == nullptr) ui_ = dlopen(kUiLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  void TearDown() override {
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(*directory_);
    delete directory_;
  }

  void Install(const char* printer, uint32_t access, const std::string& model = kModel, const char* driver = kDriver) {
    ASSERT_NE(ui_, nullptr) << dlerror();
    SpoolerPrinterRecord record{printer, driver, "USB001", model, {}, "RAW"};
    record.access = access;
    std::string error;
    ASSERT_TRUE(dh::InstallPrinter(record, &error)) << error;
  }

  uint16_t Manage(const char* printer, const char* module, bool add) {
    auto manage = reinterpret_cast<Register>(dlsym(ui_, "QVDrv_RegisterExtension"));
    return manage != nullptr ? manage(printer, 0, module, add ? 1 : 0) : 0xFFFF;
  }

  // The paper sources the Paper tab offers (the driver's bin names).
  std::vector<std::u16string> SourceNames(const char* printer) {
    auto caps = reinterpret_cast<Caps>(dlsym(ui_, "DrvDeviceCapabilities"));
    const std::u16string name = Utf8ToUtf16(printer);
    const int32_t count = caps(kNoPrinter, name.c_str(), DeviceCap::kBinNames, nullptr, nullptr);
    std::vector<char16_t> buffer(static_cast<size_t>(std::max(count, 0)) * 24 + 24, 0);
    caps(kNoPrinter, name.c_str(), DeviceCap::kBinNames, buffer.data(), nullptr);
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < count; ++i) {
      const char16_t* at = buffer.data() + 24 * i;
      names.emplace_back(at, std::find(at, at + 24, u'\0'));
    }
    return names;
  }

  std::string Print(const char* printer, std::vector<uint8_t> devmode = {}) {
    if (devmode.empty()) devmode = dh::MakeDevmode(printer, {});
    dh::DriverLibrary library;
    std::string error;
    EXPECT_TRUE(library.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
    EXPECT_TRUE(SpoolerAddJob({printer, 7, "alice", "FINANCE-PC", "Report"}));
    const std::string output = (*directory_ / (std::string(printer) + ".pxl")).string();
    {
      dh::PrinterSession session(library);
      EXPECT_TRUE(session.Open(printer, devmode));
      dh::ScriptPlayer player(session, printer, output);
      EXPECT_TRUE(player.Play(dh::ParseJobScript("startdoc 7 \"Report\"\nstartpage\nsendpage\nstartpage\nsendpage\nenddoc\n",
                                                 &error),
                              &error))
          << error;
    }
    library.Unload();
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    return std::string(bytes.begin(), bytes.end());
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  static std::filesystem::path* directory_;
  static void* ui_;
};

std::filesystem::path* ExtensionTest::directory_ = nullptr;
void* ExtensionTest::ui_ = nullptr;

TEST_F(ExtensionTest, RegisteredExtensionAddsDevicesAndJobBytesAndUnregisteringRestoresThePrinter) {
  constexpr char kPrinter[] = "Colour Ext";
  Install(kPrinter, kPrinterAccessUse | kPrinterAccessAdminister);
  const PrinterState before = Snapshot(kPrinter);
  ASSERT_FALSE(before.nodes.empty());
  const std::vector<std::u16string> sourcesBefore = SourceNames(kPrinter);
  const std::string plain = Print(kPrinter);
  EXPECT_EQ(plain.find("FIXTURE"), std::string::npos);

  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", true), 0);
  const PrinterState after = Snapshot(kPrinter);
  // The tray (n 2: source 30) and the bin (n 3: code 44) in the device model.
  auto* feeder = Device(after.Bins(), "Fixture Feeder");
  ASSERT_NE(feeder, nullptr);
  EXPECT_EQ(feeder->GetKind(), GPaperHandlingDevice::kInputDevice);
  EXPECT_EQ(feeder->IsInstalled(), 1);
  auto* optional = dynamic_cast<GStringAttribute*>(after.nodes[6]->FindById(A::OptionalPaperSources));
  ASSERT_NE(optional, nullptr);
  EXPECT_EQ(optional->String(), "Fixture Feeder");
  auto* tray = dynamic_cast<GTray*>(FirstMember(feeder));
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->GetSourceCode(), 30);
  auto* stacker = Device(after.Bins(), "Fixture Stacker");
  ASSERT_NE(stacker, nullptr);
  auto* bin = dynamic_cast<GBin*>(FirstMember(stacker));
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->GetBinCode(), 44);
  auto* sources = dynamic_cast<GResourceMappingList*>(after.Sources());
  ASSERT_NE(sources, nullptr);
  ASSERT_NE(sources->FindByInternalCode(30), nullptr);
  EXPECT_EQ(sources->FindByInternalCode(30)->GetExternalCode(), 286);
  std::string pjlName;
  ASSERT_NE(after.PjlBins(), nullptr);
  ASSERT_NE(after.Registrations(), nullptr);
  EXPECT_NE(after.Registrations()->FindById(987), nullptr);
  // The Paper tab lists the new tray.
  const std::vector<std::u16string> sourcesAfter = SourceNames(kPrinter);
  EXPECT_EQ(sourcesAfter.size(), sourcesBefore.size() + 1);
  EXPECT_NE(std::find(sourcesAfter.begin(), sourcesAfter.end(), u" Fixture Tray"), sourcesAfter.end());

  // A job carries the extension's bytes: job-language lines at the document's
  // start (with its settings block) and end, data around each page.
  const std::string job = Print(kPrinter);
  const size_t start = job.find("@PJL COMMENT FIXTURE DOC START ");
  const size_t enter = job.find("@PJL ENTER LANGUAGE");
  const size_t firstPage = job.find("FIXTURE-PAGE-START");
  const size_t end = job.find("@PJL COMMENT FIXTURE DOC END");
  const size_t eoj = job.rfind("@PJL EOJ");
  ASSERT_NE(start, std::string::npos) << job.substr(0, 400);
  ASSERT_NE(enter, std::string::npos);
  EXPECT_LT(start, enter);
  EXPECT_EQ(Count(job, "FIXTURE-PAGE-START"), 2u);
  EXPECT_EQ(Count(job, "FIXTURE-PAGE-END"), 2u);
  EXPECT_LT(enter, firstPage);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(job.rfind("FIXTURE-PAGE-END"), end);
  EXPECT_LT(end, eoj);
  // The settings block registration stored reached the job with its DEVMODE,
  // and the value query answered from the document start (Letter: 31); both
  // calls with a context that is not the driver's are refused (1).
  EXPECT_NE(job.find("@PJL COMMENT FIXTURE DOC START fixture-defaults 31 wrong 1 1\r\n@PJL"), std::string::npos)
      << job.substr(start, 80);
  EXPECT_NE(job.find("@PJL COMMENT FIXTURE DOC END\r\n@PJL EOJ"), std::string::npos);
  EXPECT_EQ(Count(job, "FIXTURE DOC START"), 1u);
  EXPECT_EQ(Count(job, "FIXTURE DOC END"), 1u);
  // Page-description bytes once each: inside the stream after its header and
  // before the first page, and after the last page before the job's end.
  const size_t pdlStart = job.find("FIXTURE-PDL-START"), pdlEnd = job.find("FIXTURE-PDL-END");
  ASSERT_NE(pdlStart, std::string::npos);
  ASSERT_NE(pdlEnd, std::string::npos);
  EXPECT_EQ(Count(job, "FIXTURE-PDL-START"), 1u);
  EXPECT_EQ(Count(job, "FIXTURE-PDL-END"), 1u);
  EXPECT_LT(job.find(") HP-PCL XL"), pdlStart);
  EXPECT_LT(pdlStart, firstPage);
  EXPECT_LT(job.rfind("FIXTURE-PAGE-END"), pdlEnd);
  EXPECT_LT(pdlEnd, end);

  // Unregistering leaves the printer as before.
  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", false), 0);
  EXPECT_TRUE(Snapshot(kPrinter) == before);
  EXPECT_EQ(SourceNames(kPrinter), sourcesBefore);
  EXPECT_EQ(Print(kPrinter).find("FIXTURE"), std::string::npos);
}

// A reverse-order job keeps its pages on the spool disk until the end: the
// extension's bytes still frame every page, each page's start before its end.
TEST_F(ExtensionTest, SpooledPagesCarryThePageBytes) {
  constexpr char kPrinter[] = "Colour Ext Reverse";
  Install(kPrinter, kPrinterAccessUse | kPrinterAccessAdminister);
  const std::vector<uint8_t> reverse = dh::MakeDevmode(kPrinter, {}, {{A::PageOrder, 1}});
  EXPECT_EQ(Print(kPrinter, reverse).find("FIXTURE"), std::string::npos);
  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", true), 0);
  const std::string job = Print(kPrinter, reverse);
  EXPECT_EQ(Count(job, "FIXTURE-PAGE-START"), 2u) << job.substr(0, 400);
  EXPECT_EQ(Count(job, "FIXTURE-PAGE-END"), 2u);
  const size_t firstStart = job.find("FIXTURE-PAGE-START"), firstEnd = job.find("FIXTURE-PAGE-END");
  ASSERT_NE(firstStart, std::string::npos);
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_LT(firstStart, firstEnd);
  EXPECT_LT(firstEnd, job.rfind("FIXTURE-PAGE-START"));
  EXPECT_LT(job.rfind("FIXTURE-PAGE-END"), job.find("FIXTURE-PDL-END"));
  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", false), 0);
}

// The PCL 5e generator writes the extension's page-description bytes too,
// after its job set-up and after the last page.
TEST_F(ExtensionTest, PclJobCarriesTheDocumentBytes) {
  constexpr char kPrinter[] = "Colour Ext PCL";
  Install(kPrinter, kPrinterAccessUse | kPrinterAccessAdminister,
          std::string(PRN_BINARY_DIR) + "/models/colourlaser-pcl.model", "Quvantis ColourLaser 5500 Series PCL");
  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", true), 0);
  const std::string job = Print(kPrinter);
  const size_t reset = job.find("\x1b" "E"), pdlStart = job.find("FIXTURE-PDL-START");
  const size_t lastPage = job.rfind("FIXTURE-PAGE-END"), pdlEnd = job.find("FIXTURE-PDL-END");
  ASSERT_NE(pdlStart, std::string::npos) << job.substr(0, 600);
  ASSERT_NE(pdlEnd, std::string::npos);
  EXPECT_EQ(Count(job, "FIXTURE-PDL-START"), 1u);
  EXPECT_EQ(Count(job, "FIXTURE-PDL-END"), 1u);
  EXPECT_LT(reset, pdlStart);
  EXPECT_LT(pdlStart, job.find("FIXTURE-PAGE-START"));
  EXPECT_LT(lastPage, pdlEnd);
  EXPECT_LT(pdlEnd, job.find("@PJL COMMENT FIXTURE DOC END"));
  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", false), 0);
}

// The extension's bin n (3) has bin code n + 41 (44) in the device model;
// the Destination tab selects it as code - 11, n + 30 (33), which is the key
// of its job-language name in the PJL bin map.
TEST_F(ExtensionTest, ExtensionBinPrintsUnderItsJobLanguageName) {
  constexpr char kPrinter[] = "Colour Ext Bin";
  Install(kPrinter, kPrinterAccessUse | kPrinterAccessAdminister);
  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", true), 0);
  std::vector<uint8_t> devmode;
  {
    dh::SettingsHolder holder;
    holder.SetNames(Utf8ToUtf16(kPrinter), Utf8ToUtf16(kDriver), u"USB001");
    holder.handle = SpoolerOpenPrinter(kPrinter);
    ASSERT_NE(GetDriverServer()->LoadModelFile(&holder), 0);
    ASSERT_NE(holder.LoadDevMode({}), 0);
    GAttributeComposite* settings = holder.CurrentJobSettings();
    ASSERT_NE(settings, nullptr);
    auto* bin = dynamic_cast<GValueAttribute*>(settings->FindById(A::OutputBin));
    ASSERT_NE(bin, nullptr);
    bin->SetValue(44 - 11);
    ASSERT_EQ(holder.ApplySettings(settings, 0), 1);
    devmode.resize(1172);
    devmode.resize(holder.Devmode()->CopyOut(devmode));
    SpoolerClosePrinter(holder.handle);
  }
  const std::string job = Print(kPrinter, devmode);
  EXPECT_NE(job.find("@PJL SET OUTBIN=FIXTUREBIN\r\n"), std::string::npos) << job.substr(0, 500);
  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", false), 0);
}

// Registration is all or nothing, takes bare module names only and needs the
// right to administer the printer.
TEST_F(ExtensionTest, FailedRegistrationsChangeNothing) {
  constexpr char kPrinter[] = "Colour Ext 2";
  Install(kPrinter, kPrinterAccessUse | kPrinterAccessAdminister);
  const PrinterState before = Snapshot(kPrinter);
  EXPECT_EQ(Manage(kPrinter, "drvext_nooutput.so", true), 16);   // names an output device, gives none
  EXPECT_EQ(Manage(kPrinter, "drvext_bigdefaults.so", true), 15);  // 51-byte settings block
  EXPECT_EQ(Manage(kPrinter, "missing_extension.so", true), 1);
  EXPECT_EQ(Manage(kPrinter, "../drvext_fixture.so", true), 87);
  EXPECT_EQ(Manage(kPrinter, "drvext_fixture.so", false), 10);  // not registered
  EXPECT_TRUE(Snapshot(kPrinter) == before);

  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", true), 0);
  EXPECT_EQ(Manage(kPrinter, "drvext_fixture.so", true), 13);  // the unique name is taken
  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", false), 0);
  EXPECT_TRUE(Snapshot(kPrinter) == before);

  constexpr char kUser[] = "Colour Ext 3";
  Install(kUser, kPrinterAccessUse);
  const PrinterState userBefore = Snapshot(kUser);
  EXPECT_EQ(Manage(kUser, "drvext_fixture.so", true), 5005);
  EXPECT_TRUE(Snapshot(kUser) == userBefore);
}

// An extension that fills its record's fields to the brim gets each field cut
// inside its bounds, never read past it.
TEST_F(ExtensionTest, OverfilledRecordIsReadWithinItsFields) {
  constexpr char kPrinter[] = "Colour Ext 4";
  Install(kPrinter, kPrinterAccessUse | kPrinterAccessAdminister);
  ASSERT_EQ(Manage(kPrinter, "drvext_overlong.so", true), 0);
  const PrinterState after = Snapshot(kPrinter);
  MPersistentComponent* list = after.Registrations()->FindById(987);
  ASSERT_NE(list, nullptr);
  MComponentIterator* it = list->CreateIterator();
  ASSERT_TRUE(it->Advance());
  MPersistentComponent* entry = it->Current();
  delete it;
  const std::pair<int32_t, size_t> kFields[] = {{988, 39}, {989, 39}, {990, 31}, {991, 29}, {992, 29}, {993, 39}, {994, 59}};
  for (auto [id, length] : kFields) {
    auto* text = dynamic_cast<GStringAttribute*>(entry->FindById(id));
    ASSERT_NE(text, nullptr) << id;
    EXPECT_EQ(text->String(), std::string(length, 'X')) << id;
  }
}

}  // namespace

namespace {

std::vector<std::pair<std::string, int16_t>> Entries(MPersistentComponent* group, int32_t listId, int32_t nameId) {
  std::vector<std::pair<std::string, int16_t>> entries;
  MPersistentComponent* list = group != nullptr ? group->FindById(listId) : nullptr;
  MComponentIterator* it = list != nullptr ? list->CreateIterator() : nullptr;
  while (it != nullptr && it->Advance()) {
    auto* name = dynamic_cast<GStringAttribute*>(it->Current()->FindById(nameId));
    entries.emplace_back(name != nullptr ? name->String() : "?", FindValueOr(it->Current(), 995, -1));
  }
  delete it;
  return entries;
}

// Unregistering the first of two registrations renumbers the other, in the
// registrations and in the settings blocks.
TEST_F(ExtensionTest, UnregisteringRenumbersTheOthers) {
  constexpr char kPrinter[] = "Colour Ext 5";
  Install(kPrinter, kPrinterAccessUse | kPrinterAccessAdminister);
  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", true), 0);
  ASSERT_EQ(Manage(kPrinter, "drvext_second.so", true), 0);
  PrinterState both = Snapshot(kPrinter);
  using E = std::vector<std::pair<std::string, int16_t>>;
  EXPECT_EQ(Entries(both.Registrations(), 987, 989), (E{{"FixtureExt", 0}, {"SecondExt", 1}}));
  ASSERT_EQ(Manage(kPrinter, "drvext_fixture.so", false), 0);
  PrinterState one = Snapshot(kPrinter);
  EXPECT_EQ(Entries(one.Registrations(), 987, 989), (E{{"SecondExt", 0}}));
}

}  // namespace
