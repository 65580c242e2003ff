/*
 * Reaches device services through one shared table of functions set by SetFontDeviceLinks,
 * answering 0 or null when the device or the link is missing.
 */
#include "fonts/fontdevice.h"

namespace {
GFontDeviceLinks gLinks;
}  // namespace

void SetFontDeviceLinks(const GFontDeviceLinks& links) { gLinks = links; }
const GFontDeviceLinks& FontDeviceLinks() { return gLinks; }

uint32_t ServerHandleOf(const GDevice* device) {
  return device != nullptr && gLinks.serverHandle != nullptr ? gLinks.serverHandle(device) : 0;
}

GDevice* DeviceOfServerHandle(uint32_t handle) {
  // Handle 0 is what ServerHandleOf gives for no device, so it leads back to null.
  return handle != 0 && gLinks.deviceOf != nullptr ? gLinks.deviceOf(handle) : nullptr;
}

GFontDatabase* FontDatabaseOf(GDevice* device) {
  return device != nullptr && gLinks.fontDatabase != nullptr ? gLinks.fontDatabase(device) : nullptr;
}

GDriverContext* DriverContextOf(GDevice* device) {
  return device != nullptr && gLinks.driverContext != nullptr ? gLinks.driverContext(device) : nullptr;
}
