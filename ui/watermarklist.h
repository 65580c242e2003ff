// The watermark list of the document settings (378) and the editing state
// that every watermark control of one property sheet shares: the record being
// viewed or edited (a working copy outside the list), the editing mode and
// the list's capacity. The state is kept in the session's object registry; a
// UI state setting holds its registry key, never its address. Each feature
// counts itself in, and the last one frees the state.
//
// The Effects tab's two controls on it: the choice of the watermark (combo
// 6011) and "First Page Only" (check box 6012). The selection lives in group
// 379: page mode 382 (0 all pages, 1 first page, 2 none), name 383 and the
// index 1112 of a default watermark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GAttributeComposite;
class MPersistentComponent;

namespace WatermarkIds {
// Record 380 of list 378 and its members.
inline constexpr int32_t kList = 378, kRecord = 380, kName = 384, kMessage = 385, kFace = 386, kCharset = 387,
                         kStyle = 388, kUnused389 = 389, kSize = 390, kWidth = 392, kAngleMode = 393, kAngle = 394,
                         kUnused396 = 396, kUnused397 = 397, kRed = 398, kGreen = 399, kBlue = 400, kShade = 403,
                         kIndex = 1112, kEditable = 1125;
// Document settings and capabilities.
inline constexpr int32_t kPageMode = 382, kSelected = 383, kPerUser = 1126, kDefaultGrey = 924, kColourCapable = 339,
                         kSizeRange = 391, kPaperSize = 260, kOrientation = 265;
// UI state settings.
inline constexpr int32_t kStateKey = 0x4000006D, kListFullState = 0x4000005E, kListFullText = 0x4000005F,
                         kFontLock = 0x400000E2, kPermission = 0x40000049;
// Strings.
inline constexpr uint16_t kNone = 11060, kRegular = 11061, kBold = 11062, kItalic = 11063, kBoldItalic = 11064,
                          kGray = 11067, kNumberMark = 11072, kConfidential = 11074, kDraft = 11075, kSample = 11076,
                          kListFull = 11081, kUntitled = 11029;
inline constexpr uint16_t kColourRed = 11083, kColourYellow = 11084, kColourGreen = 11085, kColourCyan = 11086,
                          kColourBlue = 11087, kColourMagenta = 11088;
inline constexpr uint16_t kLightest = 11089, kVeryLight = 11090, kLight = 11091, kMediumLight = 11092,
                          kMedium = 11093, kMediumDark = 11094, kDark = 11095, kVeryDark = 11096, kDarkest = 11097;
inline constexpr int16_t kCapacity = 31;
// Controls of the Effects tab.
inline constexpr int32_t kGroup = 6010, kCombo = 6011, kFirstPage = 6012, kEditButton = 6013;
}  // namespace WatermarkIds

// Editing modes.
namespace WatermarkMode {
inline constexpr int16_t kNone = 0, kNew = 1, kNewEdited = 2, kStored = 3, kStoredEdited = 4;
}  // namespace WatermarkMode

// The state one property sheet's watermark features share.
struct GWatermarkEditState {
  int16_t capacity = WatermarkIds::kCapacity;
  std::unique_ptr<GAttributeComposite> working;
  int16_t mode = WatermarkMode::kNone;
  int16_t users = 0;
  // Raised by every change of the working copy; each feature compares it
  // with the value it saw last (the working copy is not a setting, so the
  // session's change list does not cover it).
  uint32_t generation = 0;
};

// The text of a string id in the narrow (UTF-8) form of the settings.

class GWatermarkListFeature : public GFeature {
 public:
  explicit GWatermarkListFeature(GUISession* session);
  ~GWatermarkListFeature() override;

  // Inserts the default records when the list has none.
  void BuildDefaults();
  // A fresh working copy of the selected record (or the empty-name record).
  void LoadSelected();
  // Stores the working copy (modes 1, 2 and 4 with a name), then selects it.
  void Commit();
  void DeleteSelected();
  void SetSelected(const std::string& name);
  void SetPageModeForName(const std::string& name);
  void SetMessage(const std::string& text);
  void SetUniqueName();
  std::string MakeUniqueName();

  void SetFontName(const std::string& face);
  void SetCharset(int16_t charset);
  void SetStyle(uint16_t stringId);
  void SetSize(int16_t points);
  void SetAngleMode(int16_t mode);
  void SetAngle(int16_t degrees);
  void SetShade(uint16_t stringId);
  void SetColor(uint16_t stringId);
  // The string ids the working values map back to.
  uint16_t StyleId();
  uint16_t ShadeId();
  uint16_t ColorId();

  MPersistentComponent* FindByName(const std::string& name);
  int32_t IsListFull();
  void MarkEditable();
  void SetEditableFlag(int16_t value);
  // The working record has no editable mark (and the mode is not 0).
  bool IsLockedRecord();
  int32_t AnyFieldChanged();
  int32_t IsSelectedChanged();
  int32_t IsListChanged();
  int32_t ColorAvailable();
  int16_t GetSizeMin();
  int16_t GetSizeMax();

  int16_t Mode() const { return state_->mode; }
  void SetMode(int16_t mode);
  std::string Selected();
  std::string WorkingName();
  std::string WorkingMessage();
  std::string WorkingFace();
  int16_t WorkingValue(int32_t id, int16_t fallback = 0);
  GAttributeComposite* Working() const { return state_->working.get(); }
  GAttributeComposite* List();
  // The session's registry key of the shared state (0 without one).
  int16_t StateKey();

 private:
  void WriteWorkingText(int32_t id, const std::string& text);
  void WriteWorkingValue(int32_t id, int16_t value);
  // A setter's change: raises the generation and turns mode 3 into 4.
  void Edited();

  GWatermarkEditState* state_ = nullptr;
  uint32_t seen_ = 0;
};

// ---- the Effects tab's selection ----

class GWatermarkSelectFeature : public GFeature {
 public:
  explicit GWatermarkSelectFeature(GUISession* session) : GFeature(session), list_(session) {}
  void Select(const std::string& name);
  GWatermarkListFeature& List() { return list_; }

 private:
  GWatermarkListFeature list_;
};

class GWatermarkSelectWrapper : public GWrapper {
 public:
  GWatermarkSelectWrapper(GWatermarkSelectFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GWatermarkSelectWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override {}
  void Prepare() override { SetState(FeatureState::kShown); }
  void FillList();

 private:
  GWatermarkSelectFeature* feature_;
  GComboBox combo_;
};

class GWatermarkPageFeature : public GAttributeFeature {
 public:
  explicit GWatermarkPageFeature(GUISession* session) : GAttributeFeature(session, WatermarkIds::kPageMode) {}
  bool HasSelection();
};

class GWatermarkPageWrapper : public GWrapper {
 public:
  GWatermarkPageWrapper(GWatermarkPageFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GWatermarkPageWrapper() override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;

 private:
  GWatermarkPageFeature* feature_;
};
