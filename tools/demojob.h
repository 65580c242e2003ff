// The demo's sample job printed the way a print server prints it: the
// graphics library (prngfx) is loaded by the driver host, which enables a
// PDEV for a printer of the spooler stand-in with the application's DEVMODE
// and plays the job's document and page calls; the pages' graphics reach the
// library as the engine's drawing calls. The job's bytes leave the library
// through the spooler into <directory>/sample-job.pxl.
//
// The platform stores live in a private directory (PRN_STATE_DIR under the
// output directory), so the demo never touches a user's printers.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/store.h"
#include "settings/valueattribute.h"
#include "tools/demoapplication.h"
#include "tools/demorequest.h"
#include "tools/driverhost.h"

namespace demo {

// The OS services of the demo's installer side: the model file beside the
// driver is the generated sample model. Constructing it makes it the
// process's factory.
class DemoFactory : public driverhost::HostFactory {
 public:
  explicit DemoFactory(std::string modelPath) : modelPath_(std::move(modelPath)) {}
  std::string GetDriverDataFile(GDriverContext*) override { return modelPath_; }
  const std::string& ModelPath() const { return modelPath_; }

 private:
  std::string modelPath_;
};

class SampleJob {
 public:
  // `libraryDirectory`: where libprngfx.so is (empty: beside the program).
  explicit SampleJob(std::string directory, std::string libraryDirectory = {})
      : directory_(std::move(directory)), libraryDirectory_(std::move(libraryDirectory)) {}

  JobReport Run(const JobRequest& request) {
    JobReport report;
    report.path = directory_ + "/" + request.fileName;
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const std::string state = directory_ + "/state";
    std::error_code ignored;
    std::filesystem::create_directories(state, ignored);
    setenv("PRN_STATE_DIR", state.c_str(), 1);
    StoreSetDirectory(state);
    CreateDriverServer();
    report.ok = Print(request, &report);
    SpoolerDeleteJob(request.printerName, request.jobId);
    DeleteDriverServer();
    StoreClose();
    if (report.ok) report.ok = driverhost::ReadFile(report.path, &report.bytes);
    if (!report.ok && report.error.empty()) report.error = "cannot read " + report.path;
    return report;
  }

 private:
  static bool Fail(JobReport* report, const std::string& why) {
    report->error = why;
    return false;
  }

  bool Print(const JobRequest& request, JobReport* report) {
    std::string error;
    SpoolerPrinterRecord record{request.printerName, request.driverName, Utf16ToUtf8(request.portName),
                                GetOSFactory()->GetDriverDataFile(nullptr), {}, "RAW"};
    // Whoever installs a printer and runs its initialisation administers it.
    if (request.application) record.access = kPrinterAllAccess;
    if (!driverhost::InstallPrinter(record, &error)) return Fail(report, error);
    if (!SpoolerAddJob({request.printerName, request.jobId, request.owner, request.machine,
                        Utf16ToUtf8(request.documentName)}))
      return Fail(report, "the spooler refused the job");
    const std::string modules = libraryDirectory_.empty() ? driverhost::ProgramDirectory() : libraryDirectory_;
    // The interface library's initialisation gives a new printer its first
    // state (the default watermark list among it).
    InterfaceLibrary ui;
    if (request.application) {
      if (!ui.Load(modules, &error)) return Fail(report, "cannot load the interface library: " + error);
      if (ui.printerEvent(Utf8ToUtf16(request.printerName).c_str(), PrinterEvent::kInitialize, 0, 0) != 1)
        return Fail(report, "the interface library did not initialise the printer");
    }

    // The application's DEVMODE: the defaults with a few public fields changed.
    std::vector<uint8_t> dm =
        driverhost::MakeDevmode(request.printerName, {request.copies, 1, request.duplex, request.paperCode, 0});
    if (dm.empty()) return Fail(report, "the DEVMODE was not taken");
    if (request.settings && !ApplyPrivateChoices(request.printerName, request.settings, &dm))
      return Fail(report, "the DEVMODE's private choices were not taken");
    ReadSettings(request.printerName, dm, report);

    driverhost::DriverLibrary library;
    if (!library.Load(modules, "prngfx", &error)) return Fail(report, "cannot load the graphics library: " + error);
    // Next to the printer file, where asked: each page as the engine itself
    // renders it.
    const size_t dot = report->path.rfind('.');
    const std::string pictures = !request.pictures ? std::string()
                                 : dot != std::string::npos && dot > report->path.rfind('/') ? report->path.substr(0, dot)
                                                                                             : report->path;
    if (request.application) {
      ApplicationJob job(library, ui, request.printerName);
      return (job.Create(dm, &error) && job.Print(request, report->path, pictures, &error)) || Fail(report, error);
    }
    bool ok = false;
    {
      driverhost::PrinterSession session(library);
      if (!session.Open(request.printerName, dm)) return Fail(report, "the graphics library refused the PDEV");
      std::string script = "startdoc " + std::to_string(request.jobId) + " \"" + Utf16ToUtf8(request.documentName) + "\"\n";
      for (int page = 0; page < request.pages; ++page) script += "startpage\nsendpage\n";
      script += "enddoc\n";
      driverhost::ScriptPlayer player(session, request.printerName, report->path);
      player.pageGraphics = request.pageGraphics;
      player.picturePrefix = pictures;
      ok = player.Play(driverhost::ParseJobScript(script, &error), &error);
      if (!ok) report->error = error;
    }
    return ok;
  }

  // The application's choices in the private part: the DEVMODE's settings
  // changed and written back into it, as the property sheets do.
  static bool ApplyPrivateChoices(const std::string& printerName,
                                  const std::function<void(GAttributeComposite*)>& choose, std::vector<uint8_t>* dm) {
    driverhost::SettingsHolder holder;
    SpoolerPrinterRecord record;
    if (!SpoolerGetPrinterRecord(printerName, &record)) return false;
    holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
    holder.handle = SpoolerOpenPrinter(printerName);
    bool ok = false;
    if (holder.handle != kNoPrinter && GetDriverServer()->LoadModelFile(&holder) != 0 && holder.LoadDevMode(*dm) != 0) {
      if (GAttributeComposite* settings = holder.CurrentJobSettings()) {
        choose(settings);
        if (holder.ApplySettings(settings, 0) != 0 && holder.Devmode() != nullptr) {
          std::vector<uint8_t> out(DevmodeLayout::kTotalSize);
          out.resize(holder.Devmode()->CopyOut(out));
          ok = !out.empty();
          if (ok) *dm = std::move(out);
        }
      }
    }
    if (holder.handle != kNoPrinter) SpoolerClosePrinter(holder.handle);
    return ok;
  }

  // The job settings the DEVMODE gives, as the driver reads them.
  static void ReadSettings(const std::string& printerName, const std::vector<uint8_t>& dm, JobReport* report) {
    driverhost::SettingsHolder holder;
    SpoolerPrinterRecord record;
    if (!SpoolerGetPrinterRecord(printerName, &record)) return;
    holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
    holder.handle = SpoolerOpenPrinter(printerName);
    if (GetDriverServer()->LoadModelFile(&holder) != 0 && holder.LoadDevMode(dm) != 0) {
      if (GAttributeComposite* settings = holder.CurrentJobSettings()) {
        report->copies = FindValueOr(settings, AttributeId::Copies, 1);
        report->duplex = FindValueOr(settings, AttributeId::Duplex, 0);
        report->paperKey = FindValueOr(settings, AttributeId::PaperSizeKey, 0);
        report->collate = FindValueOr(settings, AttributeId::Collate, 0);
      }
    }
    SpoolerClosePrinter(holder.handle);
  }

  std::string directory_;
  std::string libraryDirectory_;
};

}  // namespace demo
