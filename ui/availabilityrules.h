// The option rules that decide which features of the tabs are available:
// each publishes a hint (a state and a message id for the information button
// beside the control) and, where a feature cannot stay on, takes it away.
// None of them asks the user.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/optionrules.h"

class GDialog;

// A rule with one hint pair: Reset clears it; Apply publishes the first
// message that applies.
class GSingleHintRule : public GOptionRule {
 public:
  GSingleHintRule(GUISession* session, int32_t state, int32_t text) : GOptionRule(session), state_(state), text_(text) {}
  void Reset() override;

 protected:
  void Publish(int16_t message) { Hint(state_, text_, message); }
  int32_t state_;
  int32_t text_;
};

// Pages per sheet; also lays out the booklet controls of the Finishing page.
class GPagesPerSheetConstraint : public GSingleHintRule {
 public:
  GPagesPerSheetConstraint(GUISession* session, GDialog* finishingPage);
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;

 private:
  void MoveBookletControls();
  GDialog* page_;
};

class GBookletConstraint : public GSingleHintRule {
 public:
  explicit GBookletConstraint(GUISession* session);
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;

 private:
  void TakeBookletAway();
};

class GScaleConstraint : public GSingleHintRule {
 public:
  explicit GScaleConstraint(GUISession* session);
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GFitToPageConstraint : public GSingleHintRule {
 public:
  explicit GFitToPageConstraint(GUISession* session);
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GTrueTypeBitmapConstraint : public GSingleHintRule {
 public:
  explicit GTrueTypeBitmapConstraint(GUISession* session);
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GBackCoverBookletConstraint : public GSingleHintRule {
 public:
  explicit GBackCoverBookletConstraint(GUISession* session);
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GWatermarkPermissionConstraint : public GSingleHintRule {
 public:
  explicit GWatermarkPermissionConstraint(GUISession* session);
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GFormToTrayTypesConstraint : public GSingleHintRule {
 public:
  explicit GFormToTrayTypesConstraint(GUISession* session);
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GOption703Constraint : public GSingleHintRule {
 public:
  explicit GOption703Constraint(GUISession* session);
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;

 private:
  int16_t capability_;
};

class GPermissionConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Reset() override;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GRasterModeConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Reset() override;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GAdminLockConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Reset() override;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GUpdateStatusConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Reset() override;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

class GJobRetentionMemoryConstraint : public GOptionRule {
 public:
  using GOptionRule::GOptionRule;
  void Reset() override;
  void Apply(const std::vector<int32_t>& changed, int32_t full) override;
};

// Bit 0 of capability set 135 of the generator's capabilities (node 112):
// TrueType as bitmaps and page as raster behave differently then.
int32_t HasCapability135(GUISession* session);
