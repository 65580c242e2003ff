// The job-option mappers: orientation, duplex and its margins, output bin and
// finishing, booklet and pages per sheet, scaling, resolution, dry time,
// copies and the rendering choices, all below "printing" and kept in the job
// groups 362 and 364.
//
// Plain features are GTableSpec / GNumericSpec rows; the ones that depend on
// each other (duplex and its scaling, stapler and stapling, pages per sheet
// and its sub-choices, booklet) or translate their values (resolution, dry
// time) have classes of their own that run their sub-mappers.
#pragma once

#include <string>

#include "config/settingmapper.h"

class GDriverContext;

// The mapper of a job-option factory key (or one of the sub-mappers' paths
// "NUpBordersChoice" / "NUpPageOrderChoice"); null for another key.
GSettingMapper* CreateJobOptionMapper(const std::u16string& key, GConfigModuleBinding* binding);

// Dry time: the setting holds a code, the module seconds.
class GDryTimeMapper : public GSettingMapper {
 public:
  using GSettingMapper::GSettingMapper;
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};

// Resolution: each token stands for a resolution in dots per inch and a mode.
class GResolutionMapper : public GSettingMapper {
 public:
  using GSettingMapper::GSettingMapper;
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};

// Automatic duplex scaling (362/983), read from the duplex feature.
class GAutoDuplexScalingMapper : public GSettingMapper {
 public:
  using GSettingMapper::GSettingMapper;
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};

class GDuplexMapper : public GSettingMapper {
 public:
  using GSettingMapper::GSettingMapper;
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};

// Output bin (362/248), refined by the installed output accessory.
class GOutputBinMapper : public GTableMapper {
 public:
  explicit GOutputBinMapper(GConfigModuleBinding* binding);
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
};

class GStaplingMapper : public GSettingMapper {
 public:
  using GSettingMapper::GSettingMapper;
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};

class GStaplerChoiceMapper : public GSettingMapper {
 public:
  using GSettingMapper::GSettingMapper;
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};

class GBookletMapper : public GTableMapper {
 public:
  explicit GBookletMapper(GConfigModuleBinding* binding);
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
};

class GPagesPerSheetMapper : public GTableMapper {
 public:
  explicit GPagesPerSheetMapper(GConfigModuleBinding* binding);
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};

// Straight paper path: imported only where manual duplexing is set up.
class GStraightPaperPathMapper : public GTableMapper {
 public:
  explicit GStraightPaperPathMapper(GConfigModuleBinding* binding);
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
};
