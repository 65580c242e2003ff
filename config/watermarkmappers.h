// The watermark mappers: "printing/Watermarks" preselects one of the
// predefined watermarks (by its index 1112 in the list 378) and runs six
// sub-mappers for the current watermark's look (364/379): colour, font,
// angle, first page only, style and shade. The sub-mappers are rows of one
// table shape; colour, font and angle have code of their own.
#pragma once

#include <string>

#include "config/settingmapper.h"

class GWatermarksMapper : public GSettingMapper {
 public:
  using GSettingMapper::GSettingMapper;
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;
};

// One property of the current watermark. Export reads the node it is given (a
// watermark record or, for the first-page choice, the tree).
class GWatermarkPropertyMapper : public GSettingMapper {
 public:
  enum Property { kColor, kFont, kEscapement, kFirstPageOnly, kStyle, kShade };

  GWatermarkPropertyMapper(GConfigModuleBinding* binding, Property property)
      : GSettingMapper(binding), property_(property) {}
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* node) override;

 private:
  Property property_;
};
