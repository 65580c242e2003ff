// Three controls of the device configuration: the printer's total memory (an
// edit with arrows that only takes the sizes the printer can have), the
// "Allow Scaling from Large Paper" switch and the duplexing-unit model.
#pragma once

#include <cstdint>
#include <vector>

#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GMemoryFeature : public GAttributeFeature {
 public:
  explicit GMemoryFeature(GUISession* session) : GAttributeFeature(session, 925) {}
};

class GLargePaperScalingFeature : public GAttributeFeature {
 public:
  explicit GLargePaperScalingFeature(GUISession* session) : GAttributeFeature(session, 915) {}
  int16_t GetState() override { return 0; }
  // Turning scaling off while the paper is beyond the custom sizes takes the
  // locale's paper and stops printing on another size.
  int32_t SetValue(int16_t value) override;
};

class GDuplexUnitFeature : public GAttributeFeature {
 public:
  explicit GDuplexUnitFeature(GUISession* session) : GAttributeFeature(session, 308) {}
  // Without a unit and without manual duplexing, two-sided printing goes off.
  int32_t SetValue(int16_t value) override;
};

// The values an edit with arrows accepts: a range with a step, or a list.
struct GSpinValues {
  int16_t kind;  // 0 range, 1 list, other: 16..384 by 1
  std::vector<int16_t> values;  // range: minimum, maximum, step; list: the entries
};

class GSpinEditWrapper : public GWrapper {
 public:
  GSpinEditWrapper(GAttributeFeature* feature, const int32_t* table, const GSpinValues& values);
  ~GSpinEditWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }
  void Step(bool up);

 private:
  int16_t Fit(int32_t value) const;

  GAttributeFeature* feature_;
  bool list_ = false;
  std::vector<int16_t> entries_;
  int16_t minimum_ = 16, maximum_ = 384, step_ = 1;
};

// A check box that shows the setting again when the model refused the click.
class GSyncCheckBoxWrapper : public GWrapper {
 public:
  GSyncCheckBoxWrapper(GAttributeFeature* feature, const int32_t* table) : GWrapper(feature, table), feature_(feature) {}
  ~GSyncCheckBoxWrapper() override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  GAttributeFeature* feature_;
};
