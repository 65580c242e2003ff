/*
 * Supplies the OS services that depend on the UI driver: creating it, finding its printer's model
 * file and giving its printer handle. The overrides receive base-class pointers and check the real
 * type first, answering null, an empty string or kNoPrinter on a mismatch.
 */
#include "winnt40/osfactoryui.h"

#include <new>

#include "winnt40/uidriver.h"

GDriverContext* GOSFactoryUI::CreateUIDriver(GPrinterIdentity* identity) {
  const auto* key = dynamic_cast<const GPrinterKey*>(identity);
  if (key == nullptr) return nullptr;
  return new (std::nothrow) GUIDriver(key->Printer(), key->PrinterName(), key->DriverName(), key->PortName());
}

std::string GOSFactoryUI::GetDriverDataFile(GDriverContext* context) {
  auto* driver = dynamic_cast<GUIDriver*>(context);
  if (driver == nullptr) return {};
  std::u16string name;
  PrinterHandle handle = kNoPrinter;
  int32_t flag = 0;
  driver->GetIdentity(&name, &handle, &flag);
  // Without a handle the record is read by the name: no handle is opened for it.
  SpoolerPrinterRecord record;
  // With neither a handle nor a name nothing is read, and the result is an empty string.
  const bool found = handle != kNoPrinter ? SpoolerGetPrinter(handle, &record)
                                          : !name.empty() && SpoolerGetPrinterRecord(Utf16ToUtf8(name), &record);
  return found ? record.modelFile : std::string();
}

// The mini installer comes with the configuration exchange.
GLoadableModule* GOSFactoryUI::CreateMiniInstaller() { return nullptr; }

uint32_t GOSFactoryUI::GetPrinterHandle(GDriverContext* context) {
  auto* driver = dynamic_cast<GUIDriver*>(context);
  return driver != nullptr ? driver->PrinterHandle() : kNoPrinter;
}

GOSFactory* CreateOSFactoryUI() {
  // The new object is not kept here; it is found again through GetOSFactory. An existing factory
  // is left in place.
  if (GetOSFactory() == nullptr) new (std::nothrow) GOSFactoryUI();
  return GetOSFactory();
}
