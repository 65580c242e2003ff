// The Destination tab: the destination features (job retention, whose
// options dialog the Settings button opens), the output bin with its options
// and the printer picture with the bin highlighted. The standard sheets do
// not show it; a page set that asks for it gets it from BuildDestinationPage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/jobretention.h"
#include "ui/sharedcontrols.h"
#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GPropertyPage;
class GUISession;

namespace DestinationIds {
inline constexpr uint16_t kTemplate = 4000, kHelp = 400, kTitle = 1054;
// Controls.
inline constexpr int32_t kFeaturesGroup = 4017, kFeaturesCombo = 4018, kSettingsButton = 4019,
                         kFeaturesHint = 4026, kBinGroup = 4009, kBinLabel = 4021, kBinCombo = 4022,
                         kOptionsLabel = 4023, kOptionsCombo = 4024, kBinHint = 4025, kPicture = 2021;
// Settings and UI states.
inline constexpr int32_t kRetentionAvailable = 520, kSettingsAllowed = 579, kOutputBin = 248,
                         kOutputDevice = 316, kOutputDeviceOption = 213, kBinPool = 90, kBinUserNames = 314,
                         kFeaturesState = 0x40000074, kFeaturesHintText = 0x40000077, kBinState = 0x40000043,
                         kBinHintText = 0x40000044;
// Strings: the first destination feature's name, the options' "(None)" and
// the top bin's name when the model gives none.
inline constexpr uint16_t kFirstFeatureName = 11041, kNoOption = 11150, kTopBinName = 11200;
}  // namespace DestinationIds

// ---- destination features ----

class GDestinationFeature : public GFeature {
 public:
  explicit GDestinationFeature(GUISession* session) : GFeature(session) {}
  int16_t GetState() override;
  bool IsRetentionAvailable();
  bool IsSettingsAllowed();
};

class GDestinationWrapper : public GWrapper {
 public:
  GDestinationWrapper(GDestinationFeature* feature, const int32_t* table, int32_t destinations,
                      GJobRetentionDialog* dialog);
  ~GDestinationWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  void Prepare() override;

 private:
  GDestinationFeature* feature_;
  int32_t destinations_;
  GJobRetentionDialog* dialog_box_;
  GComboBox combo_;
};

// ---- output bin ----

class GOutputBinFeature : public GAttributeFeature {
 public:
  explicit GOutputBinFeature(GUISession* session) : GAttributeFeature(session, DestinationIds::kOutputBin) {}
  int32_t IsChanged() override;
  int16_t GetState() override { return FeatureState::kShown; }
  // The output bins of the installed output devices: values (1 for the top
  // bin, code - 11 for codes 41..70) and names, in list order.
  void BuildBinList(std::vector<int16_t>* codes, std::vector<std::u16string>* names);
};

class GOutputBinWrapper : public GWrapper {
 public:
  GOutputBinWrapper(GOutputBinFeature* feature, const int32_t* table);
  ~GOutputBinWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;

 private:
  void Fill();
  GOutputBinFeature* feature_;
  GComboBox bins_;
  GComboBox options_;
};

// The printer picture: clicking the top bin chooses it.
class GOutputBinPictureFeature : public GPictureFeature {
 public:
  explicit GOutputBinPictureFeature(GUISession* session) : GPictureFeature(session) {}
  int32_t IsChanged() override;
  void GetHighlightOffset(int16_t item, int16_t* dx, int16_t* dy) override;
  int16_t HitTest(int32_t x, int32_t y) override;
  int16_t GetCurrentItem() override;
  void SelectItem(int16_t item) override;
};

// Whether a paper source can be chosen: always with `force`, any source but
// 3 (the maker's optional 500-sheet tray); that one only when the installed
// optional sources (setting 315) are that accessory.
inline constexpr char kTray500Key[] = "Optional Tray 3";
int32_t IsSourceUsable(int16_t source, const std::string* sourcesKey, int32_t force);

void ComposeDestinationPage(GPropertyPage* page, GUISession* session, int32_t hasHelp);
