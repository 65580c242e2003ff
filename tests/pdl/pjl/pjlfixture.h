// Shared pieces of the PJL writer tests: a factory with a fixed clock and OS,
// a driver context with a device configuration, a job token that the job
// query answers for, a small generator, and a printer chain (GPrinter with the
// writer as child 106 and the generator as 101) writing into a memory port.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/association.h"
#include "core/configuration.h"
#include "core/osfwin32.h"
#include "core/provider.h"
#include "pdl/pclxl/pjl.h"
#include "pdl/pclxl/pjlsettings.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/memoryport.h"
#include "pipeline/pdl.h"
#include "pipeline/printer.h"
#include "settings/state.h"
#include "platform/os/store.h"
#include "settings/attributecomposite.h"
#include "settings/drivercontext.h"
#include "settings/media.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace pjltest {

inline constexpr const char* kExit = "\x1b%-12345X";

// Fixed clock (2026-12-14 09:05:07, bias settable) and a 5.0 kernel OS.
class TestFactory : public GOSFactory {
 public:
  TestFactory() { CreateMasterLock(); }
  GLock* NewLock() override { return new GSemaphoreLock; }
  int32_t GetLocalTimes(GLocalTime* local, GLocalTime* shifted, int32_t* bias) override {
    *local = GLocalTime{};
    *shifted = GLocalTime{};
    *bias = 0;
    if (!clock) return 0;
    local->year = 2026;
    local->month = 12;
    local->day = 14;
    local->hour = 9;
    local->minute = 5;
    local->second = 7;
    *shifted = ShiftLocalTime(*local, timeBias);
    *bias = timeBias;
    return 1;
  }
  GOSVersion GetOSVersion() override { return os; }

  bool clock = true;
  int32_t timeBias = 0;
  GOSVersion os{kOSKindKernel, 5 << 16, 2195};
};

// The process's factory; narrow text is UTF-8 (the locale), and there is no
// code-page converter, so names convert through the locale.
inline TestFactory& Factory() {
  static TestFactory* factory = [] {
    std::setlocale(LC_ALL, "C.UTF-8");
    return new TestFactory;
  }();
  return *factory;
}

class Host : public GDriverContext {
 public:
  void RefreshApplicationFlags() override {}
  void* GetDevice() override { return this; }
  void* GetUIDriver() override { return nullptr; }
  GAttributeComposite* NewDefaultSettings() override { return new GAttributeComposite(360); }
  GAttributeComposite* CreateJobSettings() override { return nullptr; }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override { return nullptr; }
  MediaKey GetDefaultPaperKey() override { return defaultPaper; }
  GAttributeComposite* GetDevmodeSettings() override { return nullptr; }

  MediaKey defaultPaper = 1;
};

// A printer model with a device configuration (node 76) for a host.
struct Device {
  Device() {
    auto* root = new GPeripheralComposite(353);
    printer = new GPrinter("device", nullptr, nullptr, 76);
    root->Insert(printer);
    host.SetModelRoot(root);
    host.SetNames(u"Colour Laser", u"Colour Laser Driver", u"LPT1:");
  }
  // A node of the device configuration.
  void Add(MPersistentComponent* node) {
    printer->GetOwnConfiguration()->Insert(node);
    printer->UpdateSettings(printer);
  }
  Host host;
  GPrinter* printer = nullptr;
};

// Opaque job tokens: the query answers the facts registered for them.
struct JobToken {
  GDevice* Token() { return reinterpret_cast<GDevice*>(this); }
  GPjlJobFacts facts;
};

inline bool QueryJob(GDevice* job, GPjlJobFacts* facts) {
  *facts = reinterpret_cast<JobToken*>(job)->facts;
  return true;
}

// A generator that brackets its part of the job, so that the order of header,
// generator output and trailer shows on the port.
class TinyGenerator : public GPDL {
 public:
  static constexpr RWClassID kClassId = 0x7F31;
  TinyGenerator() : GPDL("PCLXL", nullptr, nullptr, GPrinter::kGeneratorId) {}
  TinyGenerator(const TinyGenerator& other) = default;
  RWCollectable* newSpecies() const override { return new TinyGenerator; }
  RWCollectable* copy() const override { return new TinyGenerator(*this); }
  RWClassID isA() const override { return kClassId; }
  bool IsKindOf(RWClassID id) const override { return id == kClassId || GPDL::IsKindOf(id); }
  GCommand* Process(GCommand* command) override { return GPeripheral::Process(command); }

  uint16_t DocumentStart(GDocumentStart& command) override {
    if (uint16_t code = GPDL::DocumentStart(command); code != 0) return code;
    EnterDocument();
    WriteOutput("<xl>");
    return OutputError();
  }
  uint16_t DocumentEnd(GDocumentEnd&) override {
    WriteOutput("</xl>");
    FlushOutput();
    LeaveDocument();
    SetDocumentFlag(false);
    return OutputError();
  }
  uint16_t JobAbort(GJobAbort& command) override {
    FlushOutput();
    SetDocumentFlag(false);
    return GPeripheral::JobAbort(command);
  }
  uint16_t RemoveFont(const std::string&) override { return 0; }
  uint16_t SetPenPaint(GPaint&) override { return 0; }
  uint16_t SetPenColor(GColorPaint&) override { return 0; }
  uint16_t SetBrushPaint(GPaint&) override { return 0; }
  uint16_t SetBrushColor(GColorPaint&) override { return 0; }
};

inline GValueAttribute* Value(int16_t value, int32_t id) { return new GValueAttribute(value, id); }
inline GStringAttribute* Text(const std::string& text, int32_t id) { return new GStringAttribute(text, id); }

// An association list mapping numbers to texts, as the model stores them.
inline MAssociationList* Map(int32_t id, std::initializer_list<std::pair<int16_t, const char*>> entries) {
  auto* list = new MAssociationList(id);
  for (const auto& [key, text] : entries) {
    list->Add(new MPersistentAssociation(new GValueAttribute(key, 0), new GStringAttribute(text, 0)));
  }
  return list;
}

inline GMedia* Media(MediaKey key) {
  return new GMedia("paper", GMediaSize{4960, 7015}, GMediaSize{4760, 6815}, GMediaPoint{100, 100}, 0, key, 600, 600,
                    259, 9, "", "");
}

// The fixed lines of every header: the job line, the OS comment and the
// accounting time stamp.
inline std::string Opening(const std::string& name = "Report") {
  return std::string(kExit) + "@PJL JOB NAME=\"" + name + "\"\r\n" +
         "@PJL COMMENT \"OS Info:WinNT Kernel;5.0;0.2195;\"\r\n" +
         "@PJL SET JOBATTR=\"JobAcct4=20261214090507\"\r\n";
}

inline std::string Closing(const std::string& name = "Report") {
  return std::string(kExit) + "@PJL EOJ NAME=\"" + name + "\"\r\n" + kExit;
}

// A state store of the test's own, where the spooler keeps its job records;
// it goes, with any refusal of its writes, at the end of the test.
class TemporaryStore {
 public:
  explicit TemporaryStore(const std::string& name) {
    const char* base = std::getenv("PRN_TEST_TMP");
    directory_ = std::filesystem::path(base != nullptr ? base : "/tmp") / (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(directory_);
    StoreSetDirectory(directory_.string());
  }
  ~TemporaryStore() {
    StoreFailWritesAfter(-1);
    StoreClose();
    std::filesystem::remove_all(directory_);
  }
  TemporaryStore(const TemporaryStore&) = delete;
  TemporaryStore& operator=(const TemporaryStore&) = delete;

 private:
  std::filesystem::path directory_;
};

// A printer chain with the writer and the generator, writing into memory.
class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    Factory();
    factory_ = &Factory();
    factory_->clock = true;
    factory_->timeBias = 0;
    GPJL::SetJobQuery(&QueryJob);
    NewChain();
    registration_ = std::make_unique<GProviderRegistration>(memory_, kMemoryPortProviderName);
  }
  void TearDown() override {
    registration_.reset();
    GPJL::SetJobQuery(nullptr);
  }

  // A fresh printer with a fresh writer (and the writer's configuration nodes).
  void NewChain(std::initializer_list<MPersistentComponent*> configuration = {}) {
    printer_.Assign(new GPrinter(76));
    auto* writer = new GPJL("pjl", nullptr, nullptr, GPrinter::kWrapperId);
    auto* own = new GConfiguration(198);
    for (MPersistentComponent* node : configuration) own->Insert(node);
    writer->SetConfiguration(own);
    Printer().Insert(writer);
    Printer().Insert(new TinyGenerator);
  }
  GPrinter& Printer() { return *printer_.As<GPrinter>(); }
  GPJL& Writer() { return *static_cast<GPJL*>(Printer().GetWrapper()); }
  GMemoryPortRecord& Port() { return memory_.Record(); }

  GCommand* Send(GCommand* command) {
    out_ = command;
    Printer().ProcessHeld(out_);
    return static_cast<GCommand*>(out_.Get());
  }
  static int16_t ErrorCode(GCommand* result) {
    auto* error = dynamic_cast<GErrorCommand*>(result);
    return error != nullptr ? error->GetCode() : 0;
  }
  // A document start with these job settings (group 246).
  GDocumentStart* Start(std::initializer_list<MPersistentComponent*> settings, const std::u16string& name = u"Report",
                        GDevice* job = nullptr, const std::string& jobText = {}) {
    auto* group = new GState(246);
    for (MPersistentComponent* node : settings) group->Add(node);
    return new GDocumentStart(name, jobText, u"LPT1:", job, group, 0);
  }
  // Runs one job on the current chain and answers everything written.
  std::string Job(GDocumentStart* start) {
    Port().Clear();
    EXPECT_EQ(ErrorCode(Send(start)), 0);
    EXPECT_EQ(ErrorCode(Send(new GDocumentEnd())), 0);
    return Port().Text();
  }
  // The header alone: the text before the generator's output.
  std::string Header(GDocumentStart* start) {
    std::string all = Job(start);
    return all.substr(0, all.find("<xl>"));
  }

  TestFactory* factory_ = nullptr;
  GMemoryPortProvider memory_;
  std::unique_ptr<GProviderRegistration> registration_;
  GCountedPtr printer_;
  GCountedRef out_;
};

}  // namespace pjltest
