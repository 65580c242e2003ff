// The print-quality and colour mappers: print quality (a direct setting or
// one of the two quality presets of the device configuration), the colour
// control QVVermaro (automatic or manual with its eleven sub-settings),
// printing colour as gray with its options, text as black and the TrueType
// download mode. Import and export pair tokens and values the same way in
// both directions.
#pragma once

#include <string>

#include "config/settingmapper.h"

class GDriverContext;

// The mapper of a quality or colour factory key; null for another key.
GSettingMapper* CreateQualityMapper(const std::u16string& key, GConfigModuleBinding* binding,
                                    GDriverContext* context);

class GPrintQualityMapper : public GSettingMapper {
 public:
  GPrintQualityMapper(GConfigModuleBinding* binding, GDriverContext* context)
      : GSettingMapper(binding), context_(context) {}
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;

 private:
  MPersistentComponent* Preset(int32_t id) const;
  int32_t ImportPreset(GAttributeComposite* tree, GAttributeComposite* collector);

  GDriverContext* context_;
};

class GVermaroMapper : public GSettingMapper {
 public:
  using GSettingMapper::GSettingMapper;
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;

 private:
  void ImportManual(GAttributeComposite* tree, GAttributeComposite* collector);
  int32_t ExportManual(GAttributeComposite* tree);
};

class GPrintColorAsGrayMapper : public GTableMapper {
 public:
  explicit GPrintColorAsGrayMapper(GConfigModuleBinding* binding);
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};

// Text as black: the tree's 585, in a tree that holds the job group 362.
class GTextAsBlackMapper : public GTableMapper {
 public:
  explicit GTextAsBlackMapper(GConfigModuleBinding* binding);
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};
