// The producer-side print host of the sample job: the chain driven by a
// small command producer in the host's own process, without the graphics
// library. The demo program prints through the driver host and prngfx
// (tools/demojob.h); this host stays as the fixture of the chain's own job
// tests, which compare both paths' framing against the same layouts.
//
// The sample model is restored by the driver server into a settings holder,
// the job's DEVMODE is made by changing the public fields of the defaults (as
// an application does) and loaded back, the spooler gets a job record with its
// owner and machine, and the pages pass the chain headed by the model's
// printer into a file port. The producer builds the document and page groups
// from the job settings and sends every command through the model's chain.
//
// The platform stores live in a private directory (PRN_STATE_DIR under the
// output directory), so the host never touches a user's printers.
#pragma once

#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "settings/drvrsrvr.h"
#include "core/osfwin32.h"
#include "core/provider.h"
#include "core/stringconv.h"
#include "pdl/pclxl/pjl.h"
#include "pdl/pclxl/pjlsettings.h"
#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "pipeline/fileport.h"
#include "pipeline/jobcommands.h"
#include "pipeline/memoryport.h"
#include "pipeline/printer.h"
#include "settings/state.h"
#include "platform/os/spooler.h"
#include "platform/os/spooljob.h"
#include "platform/os/store.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmode.h"
#include "settings/devmodefields.h"
#include "settings/devmodeholder.h"
#include "settings/media.h"
#include "settings/mediapool.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tools/demorequest.h"

namespace demo {

// The producer with the settings holder, as a graphics host keeps them: one
// per open printer.
class DemoHost : public GDevice, public GDevmodeHolder {
 public:
  uint32_t handle = 0;
  uint32_t GetServerHandle() const override { return 0; }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override { return nullptr; }
  uint32_t PrinterHandle() override { return handle; }

  // The graphics driver's document and page brackets: the document start is
  // sent with the first page.
  void OpenDocument(const std::u16string& name) {
    SetDocumentNames(name, PortName());
    SetJobOpen(true);
    SetPagePending(true);
  }
  uint16_t StartPage() {
    uint16_t code = EnsureDocumentStarted();
    return code != 0 ? code : EnsurePageStarted();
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
    return code;
  }
};

// The OS services of the demo: the model file beside the driver is the
// generated sample model. Constructing it makes it the process's factory.
class DemoFactory : public GOSFactoryWin32 {
 public:
  explicit DemoFactory(std::string modelPath) : modelPath_(std::move(modelPath)) {}
  std::string GetDriverDataFile(GDriverContext*) override { return modelPath_; }

 protected:
  uint32_t GetPrinterHandle(GDriverContext* context) override {
    auto* host = dynamic_cast<DemoHost*>(context);
    return host != nullptr ? host->handle : 0;
  }

 private:
  std::string modelPath_;
};

// The job's facts for the PJL writer: the producer is the job.
struct JobToken {
  GPjlJobFacts facts;
  GDevice* job = nullptr;
};
inline JobToken*& CurrentJob() {
  static JobToken* job = nullptr;
  return job;
}
inline bool QueryJob(GDevice* job, GPjlJobFacts* facts) {
  JobToken* current = CurrentJob();
  if (current == nullptr || job == nullptr || job != current->job) return false;
  *facts = current->facts;
  if (auto* holder = dynamic_cast<GDevmodeHolder*>(job); holder != nullptr && holder->Devmode() != nullptr) {
    facts->hasTimeBias = true;
    facts->timeBias = holder->Devmode()->TimeBias();
  }
  return true;
}

// Runs the job into <directory>/sample-job.pxl. The process's OS factory
// (a DemoFactory or one derived from it) must exist; the state store is
// pointed at <directory>/state, where the printer is added afresh.
class SampleJob {
 public:
  explicit SampleJob(std::string directory) : directory_(std::move(directory)) {}

  JobReport Run(const JobRequest& request) {
    JobReport report;
    report.path = directory_ + "/sample-job.pxl";
    std::setlocale(LC_CTYPE, "C.UTF-8");  // narrow names are UTF-8
    const std::string state = directory_ + "/state";
    std::error_code ignored;
    std::filesystem::create_directories(state, ignored);
    setenv("PRN_STATE_DIR", state.c_str(), 1);
    StoreSetDirectory(state);
    CreateDriverServer();
    report.ok = Print(request, &report);
    Finish(request);
    if (report.ok) report.ok = ReadFile(report.path, &report.bytes);
    if (!report.ok && report.error.empty()) report.error = "cannot read " + report.path;
    return report;
  }

 private:
  bool Fail(JobReport* report, const std::string& why) {
    report->error = why;
    return false;
  }

  bool Print(const JobRequest& request, JobReport* report) {
    // The spooler's printer and the job it spools.
    const std::string model = GetOSFactory()->GetDriverDataFile(nullptr);
    const std::string port = ToNarrow(request.portName);
    SpoolerDeletePrinter(request.printerName);  // a fresh printer for every run
    if (!SpoolerAddPrinter({request.printerName, request.driverName, port, model, {}, "RAW"}))
      return Fail(report, "the spooler refused the printer");
    if (!SpoolerAddJob({request.printerName, request.jobId, request.owner, request.machine,
                        ToNarrow(request.documentName)}))
      return Fail(report, "the spooler refused the job");

    // The driver's settings holder, with the model restored by the driver server.
    host_ = std::make_unique<DemoHost>();
    host_->SetNames(ToWide(request.printerName), ToWide(request.driverName), request.portName);
    host_->handle = SpoolerOpenPrinter(request.printerName);
    if (host_->handle == kNoPrinter) return Fail(report, "cannot open the printer");
    if (GetDriverServer()->LoadModelFile(host_.get()) == 0) return Fail(report, "cannot load the model " + model);

    InstallPools();

    // The application's DEVMODE: the defaults with a few public fields changed.
    if (!LoadJobDevmode(request)) return Fail(report, "the DEVMODE was not taken");
    GAttributeComposite* settings = host_->CurrentJobSettings();
    if (settings == nullptr) return Fail(report, "no job settings");
    report->copies = FindValueOr(settings, AttributeId::Copies, 1);
    report->duplex = FindValueOr(settings, AttributeId::Duplex, 0);
    report->paperKey = FindValueOr(settings, AttributeId::PaperSizeKey, 0);
    report->collate = FindValueOr(settings, AttributeId::Collate, 0);

    // The job's output: a file port the registry hands out for the port name.
    filePorts_ = std::make_unique<GFilePortProvider>(report->path);
    registration_ = std::make_unique<GProviderRegistration>(*filePorts_, kFilePortProviderName);
    if (!registration_->IsRegistered()) return Fail(report, "the file port provider is taken");

    // The job information the interface library's escapes bring: the user.
    GAttributeComposite* printing = host_->JobGroup(AttributeId::PrintingGroup);
    if (printing == nullptr) return Fail(report, "the job settings have no printing group");
    printing->Insert(new GStringAttribute(request.owner, pjl::kUserName));

    job_.facts = GPjlJobFacts{host_.get(), request.portName, request.jobId};
    job_.job = host_.get();
    CurrentJob() = &job_;
    GPJL::SetJobQuery(&QueryJob);

    host_->StartJob();
    host_->OpenDocument(request.documentName);
    for (int page = 0; page < request.pages; ++page) {
      if (uint16_t code = host_->StartPage(); code != 0) return Fail(report, "page start failed: " + std::to_string(code));
      if (request.pageGraphics) {
        for (GCommand* graphic : request.pageGraphics(page)) {
          if (uint16_t code = host_->Submit(graphic); code != 0)
            return Fail(report, "graphic failed: " + std::to_string(code));
        }
      }
      if (uint16_t code = host_->EndPage(); code != 0) return Fail(report, "page end failed: " + std::to_string(code));
    }
    if (uint16_t code = host_->EndDocument(); code != 0)
      return Fail(report, "document end failed: " + std::to_string(code));
    return true;
  }

  // What the user-mode library stores when the printer is installed: the
  // printer-level groups (installed options, storage, printer data) from the
  // model's defaults. The graphics side only reads them, and without them it
  // prints from the defaults rather than from the job's DEVMODE.
  void InstallPools() {
    namespace A = AttributeId;
    GAttributeComposite* defaults = host_->BuildDefaults();
    if (defaults == nullptr) return;
    for (int32_t id : {A::PhysicalGroup, A::StorageGroup, A::Group368}) {
      GAttributeComposite* stored = host_->ReadStoredObject(id);
      if (stored != nullptr) {
        DeleteIfUnreferenced(stored);
        continue;
      }
      if (auto* group = dynamic_cast<GAttributeComposite*>(defaults->FindById(id))) host_->WriteStoredObject(group);
    }
    DeleteIfUnreferenced(defaults);
  }

  // Defaults, then dmCopies (collated), dmDuplex and dmPaperSize as an
  // application sets them, loaded back through the holder.
  bool LoadJobDevmode(const JobRequest& request) {
    namespace F = DevmodeFields;
    if (host_->LoadDevMode({}) == 0 || host_->Devmode() == nullptr) return false;
    std::vector<uint8_t> dm(DevmodeLayout::kTotalSize);
    if (host_->Devmode()->CopyOut(dm) != DevmodeLayout::kTotalSize) return false;
    int32_t fields = 0;
    F::Read(dm, F::kFields, &fields);
    fields |= static_cast<int32_t>(F::kDmCopies | F::kDmCollate | F::kDmDuplex | F::kDmPaperSize);
    fields &= ~static_cast<int32_t>(F::kDmFormName | F::kDmPaperLength | F::kDmPaperWidth);
    F::Write(dm, F::kFields, fields);
    F::Write(dm, F::kCopies, request.copies);
    F::Write(dm, F::kCollate, 1);
    F::Write(dm, F::kDuplex, request.duplex);
    F::Write(dm, F::kPaperSize, request.paperCode);
    return host_->LoadDevMode(dm) != 0;
  }

  void Finish(const JobRequest& request) {
    GPJL::SetJobQuery(nullptr);
    CurrentJob() = nullptr;
    registration_.reset();
    filePorts_.reset();
    if (host_ != nullptr && host_->handle != 0 && host_->handle != kNoPrinter) SpoolerClosePrinter(host_->handle);
    SpoolerDeleteJob(request.printerName, request.jobId);
    host_.reset();
    DeleteDriverServer();
    StoreClose();
  }

  static bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }

  std::string directory_;
  std::unique_ptr<DemoHost> host_;
  std::unique_ptr<GFilePortProvider> filePorts_;
  std::unique_ptr<GProviderRegistration> registration_;
  JobToken job_;
};

}  // namespace demo
