// How fonts reach the command producer (the job's device) that uses them.
//
// The producer lives in a lower layer and knows nothing of fonts; the library
// that implements it installs these links once. A stored font handle names
// its device by the device's handle in the driver server, and finds the
// device, and through it the job's font database, by that handle again.
#pragma once

#include <cstdint>

class GDevice;
class GDriverContext;
class GFontDatabase;

struct GFontDeviceLinks {
  // The device's driver-server handle; 0 for none.
  uint32_t (*serverHandle)(const GDevice* device) = nullptr;
  // The device of a driver-server handle, or null.
  GDevice* (*deviceOf)(uint32_t handle) = nullptr;
  // The device's font database, or null.
  GFontDatabase* (*fontDatabase)(GDevice* device) = nullptr;
  // The device as its printer's driver context, or null.
  GDriverContext* (*driverContext)(GDevice* device) = nullptr;
};

void SetFontDeviceLinks(const GFontDeviceLinks& links);
const GFontDeviceLinks& FontDeviceLinks();

// Convenience forms that answer 0 / null while no links are installed.
uint32_t ServerHandleOf(const GDevice* device);
GDevice* DeviceOfServerHandle(uint32_t handle);
GFontDatabase* FontDatabaseOf(GDevice* device);
GDriverContext* DriverContextOf(GDevice* device);
