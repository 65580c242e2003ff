// The option rules between paper type, paper size, paper source and
// printing on both sides: they change the dependent setting themselves, ask
// the user when the conflict needs a decision (Cancel takes the user's change
// back), and publish the duplex, source and type states for the tabs.
//
// After a message box a rule reads the settings again: the user's answer may
// have reverted the change that started it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/optionrules.h"

class GDuplexMediaConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Reset() override;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;

 private:
  bool TypeConflict(const std::vector<int32_t>& changed, int32_t full, int16_t manual);
  bool SizeConflict(const std::vector<int32_t>& changed, bool strict, int16_t manual);
  bool TypeDuplexes(const std::string& type, int16_t manual);
  bool SizeDuplexes(int16_t size, bool strict);
  int16_t CurrentSize();
  void TypeMessage();
  void SizeMessage(const std::vector<int32_t>& changed, bool strict);
};

class GSourceMediaConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Reset() override;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;

  // The source codes the installed trays offer, with the printer's own
  // choice of tray and "any tray" (19).
  std::vector<int16_t> OfferedSources();
  static bool SourceTakesType(int16_t source, const std::string& type);
  bool SourceTakesSize(int16_t source, int16_t size);

 private:
  void TypeVersusTray(const std::vector<int32_t>& changed);
  void SizeVersusTray(const std::vector<int32_t>& changed, int32_t full);
  void TrayMessageForTypes(int32_t sourceId);
  void TrayMessageForSizes();
  int16_t CurrentSize();
};

class GSourceTypeLinkConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Reset() override;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;

 private:
  void OtherPages();
  void BackCover();
};

class GFormToTrayConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Reset() override;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;

 private:
  // The display id of a media type name (11101 none ... 11144 + position for a custom name).
  int16_t TypeDisplayId(const std::string& name, bool customByPosition);
  int32_t active_ = 0;
};

class GPaperSizeHintConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Reset() override;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GDefaultTrayConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GJobRetentionDiskConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GUserConfigurationConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

// The display id of a media type name: 11101 for none, 11102 ... 11143 for the
// named types, 11144 for any other (custom) name.
int16_t MediaTypeDisplayId(const std::string& name);
