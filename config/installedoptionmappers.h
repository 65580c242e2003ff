// The installed-option mappers: memory, hard disk, duplex unit, envelope
// feeder, scanner, binder, collation unit, output accessories, optional paper
// sources and the preconfigured bundle, all below "physical" and all kept in
// the installed-option group 365.
//
// Most are rows of GTableSpec / GNumericSpec; the bundle, the output
// accessories, the optional paper sources and large-paper scaling have code of
// their own. Removing an accessory ("NotInstalled", "None") clears its
// settings and marks the device of the bin pool not installed again.
#pragma once

#include <cstdint>
#include <string>

#include "config/settingmapper.h"

class GDriverContext;
class GPaperHandlingDevice;

// The five output accessories, by the part numbers the module and 365/316 use.
namespace OutputAccessory {
inline constexpr char kA[] = "QV7511A";  // stacker
inline constexpr char kB[] = "QV7512A";  // mailbox with accessory bins
inline constexpr char kC[] = "QV7513A";  // stapler/stacker
inline constexpr char kD[] = "QV7514A";  // stapler/stacker with accessory bins
inline constexpr char kE[] = "QV7515A";  // multifunction finisher
}  // namespace OutputAccessory

// The mapper of an installed-option factory key; null for another key.
GSettingMapper* CreateInstalledOptionMapper(const std::u16string& key, GConfigModuleBinding* binding,
                                            GDriverContext* context);

// "physical/Bundles": a module token names one of the driver's presets.
class GBundleMapper : public GSettingMapper {
 public:
  struct Row {
    const char16_t* token;
    const char* preset;
  };
  static constexpr uint16_t kRowCount = 37;

  GBundleMapper(GConfigModuleBinding* binding, GDriverContext* context) : GSettingMapper(binding), context_(context) {}
  // 1 only when the token names a preset the printer model has.
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;

 private:
  GDriverContext* context_;
};

// A text setting of group 365 naming an installed paper-handling device.
class GDeviceNameMapper : public GSettingMapper {
 public:
  GDeviceNameMapper(GConfigModuleBinding* binding, GDriverContext* context, const char16_t* path, int32_t setting,
                    const char16_t* noneToken)
      : GSettingMapper(binding), context_(context), path_(path), setting_(setting), none_(noneToken) {}
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;

 protected:
  // Called with the new text ("" when removed) after it was stored.
  virtual void Applied(GAttributeComposite* /*physical*/, const std::string& /*name*/) {}

 private:
  GPaperHandlingDevice* FindDevice(const std::string& name) const;

  GDriverContext* context_;
  const char16_t* path_;
  int32_t setting_;
  const char16_t* none_;
};

// "physical/AccessoryOutputBins" (365/316) with the accessory flags 311 and 981.
class GAccessoryOutputBinsMapper : public GDeviceNameMapper {
 public:
  GAccessoryOutputBinsMapper(GConfigModuleBinding* binding, GDriverContext* context);

 protected:
  void Applied(GAttributeComposite* physical, const std::string& name) override;
};

// "physical/OptionalPaperSources" (365/315).
class GOptionalPaperSourcesMapper : public GDeviceNameMapper {
 public:
  GOptionalPaperSourcesMapper(GConfigModuleBinding* binding, GDriverContext* context);
};

// "physical/ScaleFromLargePaper" (365/915): "TRUE" is 1, any other token 0.
class GScaleFromLargePaperMapper : public GSettingMapper {
 public:
  using GSettingMapper::GSettingMapper;
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};
