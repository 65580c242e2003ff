// The library's own property pages as a UI extension: the five entry points
// every extension module exports, and the extension object through which the
// sheet glue asks for them.
//
// One session serves the sheet; the pages are filled in tab order by the page
// builders (pagebuilders.h) and torn down again by UI_DESTROY, which touches
// only the entries whose instance is this library's resource module.
#pragma once

#include <cstdint>

#include "winnt40/cpsosui.h"
#include "winnt40/nt40qddi.h"

PRNUI_EXPORT uint32_t UI_INTERFACEVERSION();
PRNUI_EXPORT int16_t UI_INITIALIZE(GUIData* data, uint16_t index);
PRNUI_EXPORT int16_t UI_DESTROY(GUIData* data);
PRNUI_EXPORT int16_t UI_CONFIGTOSETTINGS(GUIData* data);
PRNUI_EXPORT int16_t UI_SETTINGSTOCONFIG(GUIData* data);

// Page counts of the built-in extension.
namespace BuiltInPages {
inline constexpr uint32_t kDocumentSet = 3, kDeviceSet = 4;
inline constexpr int16_t kDocumentPages = 4, kDevicePages = 2;
// With the document set, a page set may also ask for the Destination tab
// (job retention, output bin), which follows the document tabs.
inline constexpr uint32_t kDestinationSet = 8;
}  // namespace BuiltInPages

class GBuiltInUIExtension : public GUIExtension {
 public:
  int16_t Initialize(GUIData& data, uint16_t index) override { return UI_INITIALIZE(&data, index); }
  void Destroy(GUIData& data) override { UI_DESTROY(&data); }
  int16_t ConfigToSettings(GUIData& data) override { return UI_CONFIGTOSETTINGS(&data); }
  int16_t SettingsToConfig(GUIData& data) override { return UI_SETTINGSTOCONFIG(&data); }
};
// The one built-in extension of the process; the library registers it first.
GBuiltInUIExtension& BuiltInUIExtension();
