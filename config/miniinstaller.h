// The mini installer: the sibling module "quinsta" of the driver's directory,
// which brings a printer's installed-options configuration up to date when
// the printer's data value "QvrdbUpdateRequest" asks for it (1), or when the
// value is not there yet (it is then created as 0).
//
// A controller loads the module once, starts it ("InitializeMiniInstaller")
// and keeps it loaded until Stop ("KillMiniInstaller") or its destruction,
// which release it exactly once. The module is loaded only from the driver's
// directory, and only while that directory can be changed by nobody but its
// owner (this user or the administrator).
#pragma once

#include <cstdint>
#include <string>

#include "core/osfactry.h"
#include "platform/os/spooler.h"

class GUpdateRequestModule : public GLoadableModule {
 public:
  GUpdateRequestModule(const std::u16string& printerName, ::PrinterHandle printer);
  ~GUpdateRequestModule() override;

  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t IsSuppressed() { return 0; }
  virtual int32_t SetBusy(int32_t) { return 1; }

  // Loads and starts the module; 1 when it started (Start answered 0 or 1).
  int32_t Load() override;
  int32_t Unload() override;

 protected:
  void CheckRequest();
  void* Module() const { return moduleHandle_; }
  ::PrinterHandle Printer() const { return printer_; }

 private:
  ::PrinterHandle printer_;
};

class GMiniInstaller : public GUpdateRequestModule {
 public:
  static constexpr const char* kModuleName = "quinsta";

  // With printer 0 the controller opens the printer by name itself.
  GMiniInstaller(const std::u16string& printerName, ::PrinterHandle printer);
  ~GMiniInstaller() override;

  // The module's initialise entry's result; -1 when it lacks one.
  int32_t Start() override;
  // The kill entry's result (-1 without it or a printer); releases the module.
  int32_t Stop() override;

 private:
  bool openedHere_ = false;
};

// True when a directory may hold modules that are loaded: owned by this user
// or the administrator and writable by nobody else.
bool IsPrivateModuleDirectory(const std::string& directory);
