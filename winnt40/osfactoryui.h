// The interface library's OS services: the user-mode services plus the UI
// driver's creation and the printer handle printer data goes through (the UI
// driver's administrator handle while it uses one).
#pragma once

#include "core/osfwin32.h"

class GOSFactoryUI : public GOSFactoryWin32 {
 public:
  GDriverContext* CreateUIDriver(GPrinterIdentity* identity) override;
  // The printer model file: the data file of the printer's driver.
  std::string GetDriverDataFile(GDriverContext* context) override;
  GLoadableModule* CreateMiniInstaller() override;

 protected:
  uint32_t GetPrinterHandle(GDriverContext* context) override;
};

// Makes the process's factory a GOSFactoryUI unless one exists; the factory.
GOSFactory* CreateOSFactoryUI();
