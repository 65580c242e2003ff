// The UI extensions a property sheet is assembled from, as the printer model
// names them: node 63 of the device configuration lists module names,
// "GExtensionUIManager" (the host of the driver extensions' pages) and the
// library's own module (its built-in pages), in the order the sheet shows
// their pages. A model without that node gets the
// extensions the library registered (its own pages and the host).
//
// The names come from the model only, never from job settings, and a module
// is loaded by bare file name from the driver's module directory
// (GDynamicLibrary); one that reports another interface version than 2 or
// lacks an entry point is left out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winnt40/cpsosui.h"

class GDynamicLibrary;

// A UI extension module and its five entry points.
class GModuleUIExtension : public GUIPageExtension {
 public:
  GModuleUIExtension();
  ~GModuleUIExtension() override;

  // Loads the module and checks its entries; false leaves nothing loaded.
  bool Load(const std::u16string& name);
  int16_t Initialize(GUIData& data, uint16_t index) override;
  void Destroy(GUIData& data) override;

 private:
  using Version = uint32_t (*)();
  using Initialise = int16_t (*)(GUIData*, uint16_t);
  using Call = int16_t (*)(GUIData*);

  std::unique_ptr<GDynamicLibrary> module_;
  Initialise initialize_ = nullptr;
  Call destroy_ = nullptr, configToSettings_ = nullptr, settingsToConfig_ = nullptr;
};

// The name that stands for the driver extensions' page host.
inline constexpr char kExtensionUIManagerName[] = "GExtensionUIManager";
// The interface library's own module file: it stands for the library's
// built-in pages.
inline constexpr char kOwnModuleName[] = "libprnui.so";

// The sheet's extensions in order, when the model names them (else false);
// modules it loads go into `owned`, which the caller keeps until the sheet's
// pages are destroyed.
bool LoadUIExtensions(const GUIData& data, std::vector<GUIPageExtension*>& extensions,
                      std::vector<std::unique_ptr<GUIPageExtension>>& owned);
