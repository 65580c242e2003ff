/*
 * Loads a helper module for a printer when the printer's data holds an update request, and calls
 * its exported start and stop functions. Constructing GMiniInstaller opens the printer if none was
 * passed, then CheckRequest leads through Load to Start. Destruction stops the module before it
 * closes a printer opened here.
 */
#include "config/miniinstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "core/stringconv.h"
#include "platform/os/module.h"
#include "platform/os/printerdata.h"
#include "platform/os/registry.h"

namespace {

constexpr char kRequestValue[] = "QvrdbUpdateRequest";

using InstallerEntry = int32_t (*)(uint32_t printer, const char16_t* printerName, int32_t flag);

}  // namespace

// Code from this directory is loaded into the process, so it must belong to root or the effective
// user and not be writable by group or others: mode 0755 passes, 0775 does not.
bool IsPrivateModuleDirectory(const std::string& directory) {
  struct stat info {};
  if (directory.empty() || stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return (info.st_uid == 0 || info.st_uid == geteuid()) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// ---- update-request module --------------------------------------------------------

GUpdateRequestModule::GUpdateRequestModule(const std::u16string& printerName, ::PrinterHandle printer)
    : GLoadableModule(printerName, nullptr), printer_(printer) {}

GUpdateRequestModule::~GUpdateRequestModule() { Unload(); }

// The request lives with the printer's data; a value that is not there yet is
// created as 0 and counts as a request, any value but 1 is none.
void GUpdateRequestModule::CheckRequest() {
  if (printer_ == kNoPrinter) return;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (PrinterDataGet(printer_, kRequestValue, &type, &data) == kSpoolOk) {
    if (type != kRegDword || data.size() != 4 || data[0] != 1 || data[1] != 0 || data[2] != 0 || data[3] != 0)
      return;
  } else {
    const uint8_t zero[4] = {};
    PrinterDataSet(printer_, kRequestValue, kRegDword, zero, sizeof zero);
  }
  if (IsSuppressed() != 0) return;
  SetBusy(1);
  // On success the busy mark stays set; only a failed load takes it back here.
  if (Load() != 1) SetBusy(0);
}

int32_t GUpdateRequestModule::Load() {
  if (loaded_ != 0) return 1;
  if (!IsPrivateModuleDirectory(GetModuleDirectory(GModuleArea::kDriver))) return 0;
  moduleHandle_ = OpenModule(GModuleArea::kDriver, ToNarrow(modulePath_));
  if (moduleHandle_ == nullptr) return 0;
  loaded_ = 1;
  const int32_t started = Start();
  // Both 0 and 1 count as started; another result, such as the -1 for a missing export, unloads
  // the module again.
  if (started == 0 || started == 1) return 1;
  Unload();
  return 0;
}

int32_t GUpdateRequestModule::Unload() {
  if (moduleHandle_ != nullptr) CloseModule(moduleHandle_);
  moduleHandle_ = nullptr;
  loaded_ = 0;
  return 1;
}

// ---- mini installer ---------------------------------------------------------------

GMiniInstaller::GMiniInstaller(const std::u16string& printerName, ::PrinterHandle printer)
    : GUpdateRequestModule(printerName, printer != kNoPrinter ? printer : [&] {
        uint32_t error = 0;
        return SpoolerOpenPrinterWith(ToNarrow(printerName), 0, &error);
      }()) {
  openedHere_ = printer == kNoPrinter && Printer() != kNoPrinter;
  if (Printer() == kNoPrinter) return;
  // Load opens this path, so it has to be set before the request is checked.
  modulePath_ = ToWide(kModuleName);
  CheckRequest();
}

GMiniInstaller::~GMiniInstaller() {
  // The stop function needs the printer handle, so this comes before closing it.
  if (loaded_ != 0) Stop();
  if (openedHere_) SpoolerClosePrinter(Printer());
}

int32_t GMiniInstaller::Start() {
  auto initialise = reinterpret_cast<InstallerEntry>(FindModuleExport(Module(), "InitializeMiniInstaller"));
  if (initialise == nullptr) return -1;
  if (Printer() != kNoPrinter) return initialise(Printer(), nullptr, 1);
  if (!name_.empty()) return initialise(0, name_.c_str(), 1);
  return -1;
}

int32_t GMiniInstaller::Stop() {
  if (loaded_ == 0) return -1;
  auto kill = reinterpret_cast<InstallerEntry>(FindModuleExport(Module(), "KillMiniInstaller"));
  // The call must finish before Unload, after which the function pointer is no longer valid. The
  // module is unloaded even when the result is -1.
  const int32_t result = kill != nullptr && Printer() != kNoPrinter ? kill(Printer(), nullptr, 1) : -1;
  Unload();
  return result;
}
