// The media, tray and paper-size mappers, and the switches that decide which
// of them apply (a different first page, a back cover, fit to another size).
// Each of the three is built in variants that pick the setting and the path:
// the job's (variant 0), the pages after the first (1) and the back cover (2);
// the paper size has the job's and the size to fit to.
#pragma once

#include <string>

#include "config/settingmapper.h"

class GDriverContext;

// The mapper of a paper factory key; null for another key.
GSettingMapper* CreatePaperMapper(const std::u16string& key, GConfigModuleBinding* binding, GDriverContext* context);

class GMediaTypeMapper : public GSettingMapper {
 public:
  GMediaTypeMapper(GConfigModuleBinding* binding, int32_t variant) : GSettingMapper(binding), variant_(variant) {}
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;

 private:
  int32_t variant_;
};

// The paper source: a tray's source code, 19 for automatic selection. Tray
// names match a token's tray text exactly first, then on word boundaries.
class GInputBinMapper : public GSettingMapper {
 public:
  GInputBinMapper(GConfigModuleBinding* binding, GDriverContext* context, int32_t variant)
      : GSettingMapper(binding), context_(context), variant_(variant) {}
  // 0 for a token that names no tray kind: the source stays as it was.
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;

  static constexpr int16_t kAutomatic = 19;
  // Whether `text` occurs in `name` between word boundaries.
  static bool ContainsWord(const std::string& name, const std::string& text);

 private:
  GDriverContext* context_;
  int32_t variant_;
};

class GPaperSizeMapper : public GSettingMapper {
 public:
  GPaperSizeMapper(GConfigModuleBinding* binding, GDriverContext* context, int32_t variant)
      : GSettingMapper(binding), context_(context), variant_(variant) {}
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;

 private:
  GDriverContext* context_;
  int32_t variant_;
};

// A switch (a table mapper) that runs the variant mappers it enables.
class GPaperSwitchMapper : public GTableMapper {
 public:
  enum Kind { kDifferentFirstPage, kBackCover, kFitToOtherSize };
  GPaperSwitchMapper(GConfigModuleBinding* binding, GDriverContext* context, Kind kind);
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;

 private:
  GDriverContext* context_;
  Kind kind_;
};
