// The command producer's font links, installed when the library loads: each
// producer gets a font database as its job font table, and stored font
// handles find the producer (and its database) by driver-server handle.
#include "fonts/fontdevice.h"
#include "fonts/ftdtabse.h"
#include "pipeline/device.h"
#include "settings/drvrsrvr.h"

namespace {

GJobFontTable* NewDatabase(GDevice* owner) { return new GFontDatabase(owner); }

uint32_t HandleOf(const GDevice* device) { return device->JobHandle(); }

GDevice* DeviceOf(uint32_t handle) {
  GDriverServer* server = GetDriverServer();
  return server != nullptr ? dynamic_cast<GDevice*>(server->FindDeviceContext(static_cast<int32_t>(handle))) : nullptr;
}

GFontDatabase* DatabaseOf(GDevice* device) { return dynamic_cast<GFontDatabase*>(device->GetFontTable()); }

GDriverContext* ContextOf(GDevice* device) { return device; }

bool Install() {
  SetJobFontTableFactory(&NewDatabase);
  GFontDeviceLinks links;
  links.serverHandle = &HandleOf;
  links.deviceOf = &DeviceOf;
  links.fontDatabase = &DatabaseOf;
  links.driverContext = &ContextOf;
  SetFontDeviceLinks(links);
  return true;
}

[[maybe_unused]] const bool gInstalled = Install();

}  // namespace
