// The paper size list of the Paper tab and the size text beside it.
//
// The list offers the spooler's forms that the printer can take (with the
// large-paper mode off, only those inside its custom-size window); the text
// shows the size actually printed: the fit-to target while fit-to is on, the
// booklet sheet while booklet printing is on. Clicking the text switches
// between inches and millimetres. A paper outside the custom-size window
// turns fit-to-paper on, after the user agreed to reset the options that
// cannot go with it; choosing a normal paper again restores the fit-to
// settings in force before.
#pragma once

#include <cstdint>
#include <string>

#include "settings/drivercontext.h"
#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"

namespace PaperSizeIds {
inline constexpr int32_t kList = 2015, kSizeText = 2014, kLabel = 2013;
inline constexpr int32_t kPaperSize = 260, kOrientation = 265, kResolution = 249, kResolutionX = 323,
                         kResolutionY = 324, kNupGroup = 329, kPagesPerSheet = 266, kScale = 269,
                         kFitToOther = 270, kFitTarget = 272, kBooklet = 279, kBookletSheet = 280,
                         kBitmapFonts = 293, kUnits = 285, kLargePaper = 915, kCustomPapers = 276;
inline constexpr int32_t kCustomMaximum = 17384, kCustomMinimum = 17385;
inline constexpr uint16_t kByText = 11020, kMillimetres = 11021, kInches = 11022, kOversizeQuestion = 11014,
                          kForYourInformation = 11909;
}  // namespace PaperSizeIds

class GPaperSizeFeature : public GAttributeFeature {
 public:
  explicit GPaperSizeFeature(GUISession* session) : GAttributeFeature(session, PaperSizeIds::kPaperSize) {}

  int16_t GetState() override;
  // 0 falls back to the fit-to target saved before an oversize paper.
  int32_t SetValue(int16_t key) override;
  int32_t IsChanged() override;

  void ToggleUnits();
  // "8.5 by 11 inches"; `printedPaper` 1: the paper actually printed on.
  void FormatSizeText(std::u16string* text, int32_t printedPaper);
  int32_t EnumForms(FormCallback callback, void* context);
  // Outside the printer's custom-size window; key 0: the current paper.
  bool IsOutOfRange(int16_t key);
  bool IsPaperSupported(int16_t key);
  // The page that owns the confirmation box.
  void SetOwner(WindowHandle owner) { owner_ = owner; }

 private:
  // 1 inches, 2 millimetres.
  int16_t EffectiveUnits();
  int16_t FitTargetFor(int16_t key);

  int16_t savedTarget_ = 0;
  int16_t savedFlag_ = 0;
  WindowHandle owner_ = 0;
};

class GPaperSizeWrapper : public GWrapper {
 public:
  GPaperSizeWrapper(GPaperSizeFeature* feature, const int32_t* table);
  ~GPaperSizeWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }
  virtual void FillPapers();
  virtual int32_t AddPaperItem(MediaKey key, const std::u16string& name);

  // The form enumeration's callback; `context` is the wrapper.
  static int32_t MediaNameCallback(int32_t index, MediaKey key, const std::u16string& name, void* context);

 private:
  GPaperSizeFeature* feature_;
  GComboBox list_;
};

// The Paper tab's size controls (list, size text, label) for a page.
GPaperSizeWrapper* MakePaperSizeWrapper(GUISession* session);
