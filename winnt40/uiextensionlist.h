// The UI extensions a property sheet is assembled from, as the printer model
// names them: node 63 of the device configuration lists module names,
// "GExtensionUIManager" (the host of the driver extensions' pages) and the
// library's own module (its built-in pages), in the order the sheet shows
// their pages. A model without that node gets the
// extensions the library registered (its own pages and the host).
//
// The same list lets every extension take up a new device configuration
// after a device query (ConfigToSettings).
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
class GModuleUIExtension : public GUIExtension {
 public:
  GModuleUIExtension();
  ~GModuleUIExtension() override;

  // Loads the module and checks its entries; false leaves nothing loaded.
  bool Load(const std::u16string& name);
  void Unload();
  bool IsUsable() const override { return module_ != nullptr; }
  int16_t Initialize(GUIData& data, uint16_t index) override;
  void Destroy(GUIData& data) override;
  int16_t ConfigToSettings(GUIData& data) override;
  int16_t SettingsToConfig(GUIData& data) override;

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

// The extensions of one sheet (or of one configuration step), loaded by the
// first operation that needs them.
class GUIExtensionList {
 public:
  GUIExtensionList();
  ~GUIExtensionList();
  GUIExtensionList(const GUIExtensionList&) = delete;
  GUIExtensionList& operator=(const GUIExtensionList&) = delete;

  // Unloads, then takes the extensions the model names, else the registered
  // ones and the page host; answers their count.
  int32_t Load(const GUIData& data);
  // Asks every extension for its count, makes one page array for all and
  // lets each fill its entries from its start; answers the entries filled.
  // An extension that runs past the array gives its pages up again.
  int32_t Initialize(GUIData& data);
  // A one-entry array filled by the first extension with `code` as start;
  // answers what it filled.
  int32_t InitializeSingle(GUIData& data, uint16_t code);
  // Tears down the pages of every extension asked, and unloads.
  void Destroy(GUIData& data);
  // Every extension in order; the last non-zero answer (0 when all did).
  int16_t ConfigToSettings(GUIData& data);
  int16_t SettingsToConfig(GUIData& data);
  void Unload();

 private:
  bool Loaded(const GUIData& data);
  int16_t AskEach(GUIData& data, int16_t (GUIExtension::*step)(GUIData&));

  bool loaded_ = false;
  std::vector<GUIExtension*> extensions_;
  std::vector<GUIExtension*> asked_;
  // The modules the model named.
  std::vector<std::unique_ptr<GUIExtension>> modules_;
};
