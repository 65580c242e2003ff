// The Finishing tab: printing on both sides (with flip-up and rear-bin
// order), booklet printing, pages per sheet with borders and page order, and
// the print-quality group. A small duplex model serves the page preview, and
// the instructions for the second half of a hand-duplexed job are shown on
// their own.
#pragma once

#include <cstdint>
#include <vector>

#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GPropertyPage;

namespace FinishingIds {
inline constexpr uint16_t kTemplate = 3000, kInstructionsTemplate = 7400;
inline constexpr int32_t kOptionsGroup = 3010, kQualityGroup = 3030, kDuplexBox = 3011, kFlipUp = 3012,
                         kDuplexHint = 3013, kPagesEdit = 3015, kPagesArrows = 3016, kPagesLabel = 3017,
                         kPagesHint = 3018, kBorders = 3019, kBookletLabel = 3024, kBookletList = 3025,
                         kBookletHint = 3026, kOrderLabel = 3040, kOrderList = 3041, kRearBin = 3045,
                         kDefaultQuality = 3031, kCustomQuality = 3033, kQualityDetails = 3034, kAbout = 1050;
inline constexpr int32_t kDuplex = 253, kOrientation = 265, kRearOrder = 905, kOutputBin = 248,
                         kManualDuplex = 245, kDuplexUnit = 308, kBooklet = 279, kBookletSize = 280,
                         kPaperSize = 260, kFitToOther = 270, kOtherSize = 272, kNupGroup = 329, kPages = 266,
                         kBorderFlag = 267, kOrder = 268, kDuplexPapers = 188, kBookletLayouts = 909,
                         kManualForms = 1132, kFormName = 261, kResolutionGroup = 249;
inline constexpr int32_t kDuplexHintState = 0x4000001C, kDuplexHintText = 0x4000001D, kDuplexState = 0x4000001F,
                         kPagesState = 0x40000028, kPagesHintText = 0x40000029, kBookletState = 0x4000002E,
                         kBookletHintText = 0x4000002F;
}  // namespace FinishingIds

class GBookletFeature : public GAttributeFeature {
 public:
  explicit GBookletFeature(GUISession* session) : GAttributeFeature(session, FinishingIds::kBooklet) {}
  int16_t GetState() override;
  int32_t SetValue(int16_t code) override;
  int32_t IsChanged() override;
  int16_t GetValue() override;
  // The booklet codes offered for the current paper, Off first.
  std::vector<int16_t> BuildChoices();
};

class GBookletWrapper : public GWrapper {
 public:
  GBookletWrapper(GBookletFeature* feature, const int32_t* table) : GWrapper(feature, table), feature_(feature) {}
  ~GBookletWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  void Fill();
  GBookletFeature* feature_;
  GComboBox combo_;
};

// Duplex as one value: 0 off, 1 on, 2 with flip up, 3 with rear-bin order, 4 both.
class GDuplexFeature : public GAttributeFeature {
 public:
  explicit GDuplexFeature(GUISession* session)
      : GAttributeFeature(session, FinishingIds::kDuplex), booklet_(session) {}
  int16_t GetState() override;
  int32_t SetValue(int16_t value) override;
  int32_t IsChanged() override;
  int16_t GetValue() override;
  bool IsPortrait();
  bool IsManualDuplex();
  GBookletFeature& Booklet() { return booklet_; }

 protected:
  GBookletFeature booklet_;
};

// The preview's duplex model: 0 off, 1 on, 2 on with flip.
class GSimpleDuplexFeature : public GDuplexFeature {
 public:
  using GDuplexFeature::GDuplexFeature;
  int16_t GetState() override;
  int32_t SetValue(int16_t value) override;
  int16_t GetValue() override;
};

class GDuplexWrapper : public GWrapper {
 public:
  GDuplexWrapper(GDuplexFeature* feature, const int32_t* table) : GWrapper(feature, table), feature_(feature) {}
  ~GDuplexWrapper() override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  GDuplexFeature* feature_;
};

class GDocumentOptionsGroupFeature : public GFeature {
 public:
  using GFeature::GFeature;
  // The top of the group box in dialog units.
  int16_t GroupTop();
};

class GDocumentOptionsGroupWrapper : public GWrapper {
 public:
  GDocumentOptionsGroupWrapper(GDocumentOptionsGroupFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GDocumentOptionsGroupWrapper() override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  void Prepare() override;

 private:
  GDocumentOptionsGroupFeature* feature_;
};

class GPagesPerSheetFeature : public GAttributeFeature {
 public:
  explicit GPagesPerSheetFeature(GUISession* session) : GAttributeFeature(session, FinishingIds::kPages) {}
  int16_t GetState() override;
  int32_t IsChanged() override;
  bool Borders();
  int16_t Order();
  void SetBorders(bool on);
  void SetOrder(int16_t order);
};

class GPagesPerSheetWrapper : public GWrapper {
 public:
  static constexpr int16_t kMaximum = 16, kMinimum = 1;

  GPagesPerSheetWrapper(GPagesPerSheetFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GPagesPerSheetWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;
  static int16_t Snap(int32_t n);
  void Step(bool up);

 private:
  GPagesPerSheetFeature* feature_;
  GComboBox order_;
};

// The instructions for the second half of a hand-duplexed job: the step
// text and pictures follow the rear-bin order.
class GDuplexInstructionsFeature : public GAttributeFeature {
 public:
  explicit GDuplexInstructionsFeature(GUISession* session) : GAttributeFeature(session, FinishingIds::kRearOrder) {}
};

class GDuplexInstructionsWrapper : public GWrapper {
 public:
  GDuplexInstructionsWrapper(GDuplexInstructionsFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GDuplexInstructionsWrapper() override;
  void OnAttach() override { Refresh(1); }
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override {}
  void Prepare() override {}

 private:
  GDuplexInstructionsFeature* feature_;
};

// The Finishing tab's wrappers and rule.
void ComposeFinishingPage(GPropertyPage* page, GUISession* session, int32_t hasHelp);
void ComposeDuplexInstructions(GDialog* dialog, GUISession* session);
