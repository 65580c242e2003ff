// The Color tab: automatic or manual colour control, the Color Settings
// dialog in which every cell of the colour-control grid (295) is chosen, and
// Print In Grayscale.
//
// Automatic means the grid holds the printer model's automatic grid for the
// job's media: 208 for ordinary paper, 227 when the first or the other pages
// go on transparencies; 304 records which (7 ordinary, 8 both on
// transparencies, 9 only the first, 10 only the others; 6 manual). Reading
// the mode re-applies the automatic grid when the document's grid equals it,
// so a change of media type follows, while any edited cell reads manual.
//
// The grid may be of any generation the model uses (class 792, 797 or 1201):
// the page addresses it through the cells of its own class only, and the
// automatic grids must be of the same class to be applied.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"
#include "winnt40/modaldialog.h"

class GPropertyPage;
class GVermaroAttribute;

namespace ColorIds {
inline constexpr uint16_t kTemplate = 14000, kSettingsTemplate = 14501, kSettingsHelp = 1212;
inline constexpr int32_t kAutomatic = 14002, kManual = 14003, kSettingsButton = 14004, kOptionsGroup = 14005,
                         kGrayscale = 14116, kGrayscaleHint = 14118;
// Settings: the grid, the mode, the automatic grids, print in gray.
inline constexpr int32_t kGrid = 295, kMode = 304, kAutomaticGrid = 208, kTransparencyGrid = 227, kGray = 296;
inline constexpr int16_t kManualMode = 6, kAutomaticMode = 7, kBothTransparent = 8, kFirstTransparent = 9,
                         kOtherTransparent = 10;
// UI state: Print In Grayscale (state, hint text) and the tab-strip variant's tab.
inline constexpr int32_t kGrayState = 0x400000BC, kGrayHintText = 0x400000BD, kSelectedTab = 0x40000070;
inline constexpr uint16_t kAutomaticText = 11360, kCustomText = 11361;
inline constexpr uint16_t kTabText = 13551, kTabGraphics = 13552, kTabPhotos = 13553;
}  // namespace ColorIds

// The colour-control mode and the grid as a whole.
class GVermaroFeature : public GFeature {
 public:
  explicit GVermaroFeature(GUISession* session) : GFeature(session) {}

  // 6 manual, 7..10 automatic for the current media. Re-applies what it reads.
  int16_t GetMode();
  // Outside 7..10: manual, the grid stays. Inside: the automatic grid for the
  // current media replaces the grid's cells. Answers the mode stored.
  int16_t SetMode(int16_t mode);
  // The paper-type ids of the first (or every) page and of the other pages.
  void GetMediaTypes(int16_t* allPages, int16_t* otherPages);
  int32_t IsChanged();

  static bool IsAutomatic(int16_t mode) {
    return mode >= ColorIds::kAutomaticMode && mode <= ColorIds::kOtherTransparent;
  }

 private:
  GVermaroAttribute* DocumentGrid();
  GVermaroAttribute* CapabilityGrid(int32_t id);
};

class GVermaroModeWrapper : public GWrapper {
 public:
  GVermaroModeWrapper(GVermaroFeature* feature, const int32_t* table) : GWrapper(feature, table), feature_(feature) {}
  ~GVermaroModeWrapper() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;

 private:
  GVermaroFeature* feature_;
};

// "Settings ...": opens the Color Settings dialog, which it owns.
class GVermaroSettingsButtonWrapper : public GWrapper {
 public:
  GVermaroSettingsButtonWrapper(GVermaroFeature* feature, const int32_t* table, GModalDialog* dialog)
      : GWrapper(feature, table), feature_(feature), dialog_box_(dialog) {}
  ~GVermaroSettingsButtonWrapper() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  void Prepare() override { SetState(0); }
  GModalDialog* SettingsDialog() const { return dialog_box_.get(); }

 private:
  GVermaroFeature* feature_;
  std::unique_ptr<GModalDialog> dialog_box_;
};

// The "Current Setting" text of the Color Settings dialog.
class GVermaroSettingTextWrapper : public GWrapper {
 public:
  GVermaroSettingTextWrapper(GVermaroFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GVermaroSettingTextWrapper() override;
  void Refresh(int32_t full) override;
  void OnCommand() override {}
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  GVermaroFeature* feature_;
};

class GGrayscaleFeature : public GAttributeFeature {
 public:
  explicit GGrayscaleFeature(GUISession* session) : GAttributeFeature(session, ColorIds::kGray) {}
  int16_t GetState() override { return GetDocumentInt(ColorIds::kGrayState); }
};

// ---- tab-strip variant (not placed on the standard page) ----

// The selected tab (text, graphics, photos), kept in the device settings.
class GVermaroTabsFeature : public GFeature {
 public:
  explicit GVermaroTabsFeature(GUISession* session);
  int16_t GetValue();
  int32_t SetValue(int16_t tab);
  int32_t IsChanged();
};

class GVermaroTabsWrapper : public GWrapper {
 public:
  GVermaroTabsWrapper(GVermaroTabsFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GVermaroTabsWrapper() override;

  void OnAttach() override;
  void Initialize(int32_t full) override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

  const GTabStrip& Strip() const { return tabs_; }
  // The tab control's subclass: the arrow keys move between the tabs.
  static LResult ClrTabProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                            const std::function<LResult(uint32_t, WParam, LParam)>& previous);

 private:
  void Repaint();

  GVermaroTabsFeature* feature_;
  GTabStrip tabs_;
  bool focus_ = false;
  WindowHandle control_ = 0;
};

// The Color tab's wrappers, and the Color Settings dialog it opens.
void ComposeColorPage(GPropertyPage* page, GUISession* session, int32_t hasHelp);
