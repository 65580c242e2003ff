// A test producer on the sample model: the producer with the settings holder
// of a host, the model restored through the driver server, the printer's
// pools installed as the interface library installs them, and the job's
// output in a memory port. Tests drive whole jobs through the model's chain
// (PJL wrapper and PCL XL generator) and read the bytes back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/osfwin32.h"
#include "core/provider.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/pjl.h"
#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/memoryport.h"
#include "platform/os/printerdata.h"
#include "platform/os/spooler.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmode.h"
#include "settings/devmodeholder.h"
#include "settings/drvrsrvr.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/statestore.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"

namespace producertest {

namespace A = AttributeId;
inline const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
inline constexpr char kPrinter[] = "Colour 1";
inline constexpr char16_t kPort[] = u"USB001";

// The producer as a host has it: the producer, the settings holder and the
// driver context they share.
class TestProducer : public GDevice, public GDevmodeHolder {
 public:
  uint32_t printer = 0;
  uint32_t serverHandle = 0x51;
  std::vector<int32_t> finished;  // arguments of finished outermost paths
  int32_t closeNested = 0;

  uint32_t GetServerHandle() const override { return serverHandle; }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override { return nullptr; }
  uint32_t PrinterHandle() override { return printer; }
  void FinishPath(int32_t argument) override { finished.push_back(argument); }
  int32_t ClosesNestedPath(int32_t) override { return closeNested; }

  // What the kernel device does at StartDoc: the document is recorded, the
  // job opens and the first page is due; nothing is sent.
  void OpenDocument(const std::u16string& name) {
    SetDocumentNames(name, PortName());
    SetJobOpen(true);
    SetPagePending(true);
    SetPageOpen(false);
  }
  uint16_t StartPage() {
    uint16_t code = EnsureDocumentStarted();
    if (code == 0) code = EnsurePageStarted();
    return code;
  }
  uint16_t EndPage() {
    const uint16_t code = GetState() == 3 ? kProducerFailedState : Send(NewPageEnd());
    SetPageOpen(false);
    SetPagePending(true);
    return code;
  }
  uint16_t EndDocument() {
    if (GetState() == 3) return kProducerFailedState;
    const uint16_t code = Send(NewDocumentEnd());
    SetDocumentFlag(1);
    SetPagePending(false);
    return code;
  }
};

class ProducerFactory : public GOSFactoryWin32 {
 public:
  std::string GetDriverDataFile(GDriverContext*) override { return kModel; }

 protected:
  uint32_t GetPrinterHandle(GDriverContext* context) override {
    auto* producer = dynamic_cast<TestProducer*>(context);
    return producer != nullptr ? producer->printer : 0;
  }
};

// The PJL writer's and generator's questions about the job, answered for
// the test producers (the kernel device answers them in the library).
inline bool QueryJob(GDevice* job, GPjlJobFacts* facts) {
  auto* producer = dynamic_cast<TestProducer*>(job);
  if (producer == nullptr) return false;
  *facts = GPjlJobFacts{producer, producer->PortName(), 0};
  if (GDevmode* devmode = producer->Devmode()) {
    facts->hasTimeBias = true;
    facts->timeBias = devmode->TimeBias();
  }
  return true;
}
inline uint32_t AppFlagsOf(const GDevice* job) { return job != nullptr ? job->GetAppFlags() : 0; }

class ProducerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    directory_ = teststate::UseFreshStore("producer");
    GDevmodeHolder::SetProcessAppFlags(0);
    factory_ = new ProducerFactory;
    CreateDriverServer();
    ASSERT_TRUE(SpoolerAddPrinter({kPrinter, "ColourLaser 5500 Series", "USB001", kModel, {}, "RAW"}));
    GPJL::SetJobQuery(&QueryJob);
    GKestrin::SetApplicationFlagsQuery(&AppFlagsOf);
    registration_ = std::make_unique<GProviderRegistration>(memory_, kMemoryPortProviderName);
    ASSERT_TRUE(registration_->IsRegistered());
    producer_ = MakeProducer();
    ASSERT_NE(producer_, nullptr);
  }
  void TearDown() override {
    producers_.clear();
    registration_.reset();
    GPJL::SetJobQuery(nullptr);
    GKestrin::SetApplicationFlagsQuery(nullptr);
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  TestProducer* MakeProducer() {
    auto p = std::make_unique<TestProducer>();
    p->SetNames(u"Colour 1", u"ColourLaser 5500 Series", kPort);
    p->printer = SpoolerOpenPrinter(kPrinter);
    if (p->printer == kNoPrinter || GetDriverServer()->LoadModelFile(p.get()) == 0) return nullptr;
    InstallPools(*p);
    if (p->LoadDevMode({}) == 0 || p->CurrentJobSettings() == nullptr) return nullptr;
    p->StartJob();
    producers_.push_back(std::move(p));
    return producers_.back().get();
  }

  // The printer-level groups the interface library stores at installation.
  static void InstallPools(TestProducer& p) {
    GAttributeComposite* defaults = p.BuildDefaults();
    if (defaults == nullptr) return;
    for (int32_t id : {A::PhysicalGroup, A::StorageGroup, A::Group368}) {
      if (GAttributeComposite* stored = p.ReadStoredObject(id)) {
        DeleteIfUnreferenced(stored);
        continue;
      }
      if (auto* group = dynamic_cast<GAttributeComposite*>(defaults->FindById(id))) p.WriteStoredObject(group);
    }
    DeleteIfUnreferenced(defaults);
  }

  void SetPrinterDword(const std::string& name, uint32_t value) {
    ASSERT_EQ(PrinterDataSet(producer_->printer, name, 4, &value, 4), 0u);
  }

  GMemoryPortRecord& Output() { return memory_.Record(); }

  // The job's bytes split into the PJL header, the PCL XL stream and the trailer.
  struct Job {
    std::string header;
    std::string trailer;
    xltest::XLDecoded xl;
    std::string Codes() const {
      std::string codes;
      char buf[4];
      for (const auto& op : xl.operations) {
        std::snprintf(buf, sizeof buf, "%02X ", op.code);
        codes += buf;
      }
      return codes;
    }
  };
  static Job Split(const std::vector<uint8_t>& bytes) {
    Job job;
    const std::string text(bytes.begin(), bytes.end());
    const std::string exit = "\x1b%-12345X";
    const size_t begin = text.find(") HP-PCL XL;");
    const size_t end = text.rfind(exit, text.size() > exit.size() ? text.size() - exit.size() - 1 : 0);
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
      job.xl.ok = false;
      job.xl.error = "no PCL XL stream";
      return job;
    }
    job.header = text.substr(0, begin);
    job.trailer = text.substr(end);
    job.xl = xltest::XLTokenize(bytes.data() + begin, end - begin);
    return job;
  }

  // A job of `pages` empty pages; answers the first failure code.
  uint16_t PrintPages(TestProducer& p, int pages, const std::u16string& name = u"Report") {
    p.OpenDocument(name);
    for (int i = 0; i < pages; ++i) {
      if (uint16_t code = p.StartPage()) return code;
      if (uint16_t code = p.EndPage()) return code;
    }
    return p.EndDocument();
  }

  std::filesystem::path directory_;
  GOSFactory* factory_ = nullptr;
  GMemoryPortProvider memory_;
  std::unique_ptr<GProviderRegistration> registration_;
  TestProducer* producer_ = nullptr;
  std::vector<std::unique_ptr<TestProducer>> producers_;
};

inline GValueAttribute* Value(int16_t value, int32_t id) { return new GValueAttribute(value, id); }

}  // namespace producertest
