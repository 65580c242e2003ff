// The graphics library's OS services and its printer identity.
//
// GOSFactoryNT reaches the system the way a kernel-mode driver does: printer
// data of the device's spooler handle, engine semaphores for locks, the
// engine's local time and code page; there is no registry, no UI driver and
// no mini installer. Printer data goes through the same spooler the
// interface library writes (chunked blobs, pools), so it builds on the
// user-mode printer-data layer and answers the registry operations with
// their defaults.
//
// GPrinterIdentityNT is what DrvEnablePDEV knows of a printer: the spooler
// handle, the device name and the engine device, completed with the driver
// and port names from the spooler. The driver server re-uses a released
// device for an identity of the same model.
#pragma once

#include <string>

#include "core/osfwin32.h"
#include "core/printeridentity.h"
#include "platform/engine/engobj.h"

class GPrinterIdentityNT : public GPrinterIdentity {
 public:
  GPrinterIdentityNT() = default;
  // Completes the names from the spooler when the handle is known.
  GPrinterIdentityNT(uint32_t printer, const std::u16string& printerName, HDEV engineDevice);
  GPrinterIdentityNT(uint32_t printer, const std::u16string& printerName, const std::u16string& modelName,
                     const std::u16string& portName, HDEV engineDevice);

  uint32_t Printer() const { return printer_; }
  const std::u16string& PrinterName() const { return printerName_; }
  const std::u16string& ModelName() const { return modelName_; }
  const std::u16string& PortName() const { return portName_; }
  HDEV EngineDevice() const { return engineDevice_; }

  int32_t IsSame(const GPrinterIdentityNT& other) const;
  int32_t IsSameModel(const GPrinterIdentityNT& other) const;
  // The driver server's re-use test: the same model.
  int IsSamePrinter(const GPrinterIdentity& other) const override;
  int IsSameDriver(const GPrinterIdentity& other) const override;

 private:
  uint32_t printer_ = 0;
  std::u16string printerName_;
  std::u16string modelName_;
  std::u16string portName_;
  HDEV engineDevice_ = nullptr;
};

class GOSFactoryNT : public GOSFactoryWin32 {
 public:
  GOSFactoryNT();

  GDriverContext* CreateDevice(GPrinterIdentity* identity) override;
  GDevice* CreateErrorDevice(GDevice* device) override;
  int32_t GetLocalTimes(GLocalTime* local, GLocalTime* shifted, int32_t* bias) override;
  GOSVersion GetOSVersion() override;
  GUnicodeConverter* CreateCodePageConverter() override;
  GBitmapFontManager* CreateBitmapFontManager() override;
  // The kernel's metrics source for every framework font body.
  GFontMetrics* CreateFontMetrics() override;
  // The model file the engine names for the device's printer.
  std::string GetDriverDataFile(GDriverContext* context) override;
  // The printer's "TempDirectoryLocation" when usable (then the library's
  // file layer may open files there), else the process's.
  std::string GetTempDirectory(GDriverContext* context) override;
  void SetEngineVersion(uint32_t version) override;
  uint32_t EngineVersion() const { return engineVersion_; }
  char GetPathSeparator() override { return '/'; }

  // No registry in kernel mode: defaults throughout.
  int32_t SetPrinterKeyString(GDriverContext*, const std::string&, const std::string&, const std::u16string&) override {
    return 0;
  }
  std::u16string GetPrinterKeyString(GDriverContext*, const std::string&, const std::string&,
                                     const std::u16string& defaultText) override {
    return defaultText;
  }
  int32_t DeletePrinterData(GDriverContext*, const std::string&) override { return 0; }
  std::u16string ReadMachineString(const std::string&, const std::string&, const std::u16string& text) override {
    return text;
  }
  uint32_t ReadMachineDword(const std::string&, const std::string&, uint32_t value) override { return value; }
  int32_t WriteMachineDwordIfMissing(const std::string&, const std::string&, uint32_t) override { return 0; }
  int32_t MachineKeyExists(const std::string&) override { return 0; }
  std::u16string ReadUserString(const std::string&, const std::string&, const std::u16string& text) override {
    return text;
  }
  uint32_t ReadUserDword(const std::string&, const std::string&, uint32_t value) override { return value; }
  int32_t UserKeyExists(const std::string&) override { return 0; }

  GLock* NewLock() override;

 protected:
  uint32_t GetPrinterHandle(GDriverContext* context) override;
};

// Makes the process's factory a GOSFactoryNT unless one exists; the factory.
GOSFactory* CreateOSFactoryNT();
