#include "ui/effectspage.h"

#include "ui/aboutbox.h"
#include "ui/custompapercollection.h"
#include "ui/effectsscaling.h"
#include "ui/sharedcontrols.h"
#include "ui/watermarkdialog.h"
#include "ui/watermarklist.h"
#include "winnt40/modaldialog.h"
#include "winnt40/pagebuilders.h"

namespace S = ScalingIds;
namespace W = WatermarkIds;
namespace E = EffectsIds;

void RegisterEffectsTemplate() {
  using K = ControlKind;
  RegisterDialogTemplate({E::kTemplate,
                          u"Effects",
                          {0, 0, 318, 258},
                          {{S::kGroup, K::kGroupBox, u"Fit To Page", {7, 7, 200, 104}},
                           {S::kFitBox, K::kCheckBox, u"P&rint Document On:", {15, 20, 160, 30}},
                           {S::kFitHint, K::kOwnerDraw, u"", {184, 19, 196, 31}},
                           {S::kPaperList, K::kComboBox, u"", {27, 34, 180, 48}},
                           {S::kScaleToFitBox, K::kCheckBox, u"&Scale to Fit", {27, 52, 160, 62}},
                           {S::kEdit, K::kEdit, u"100", {15, 78, 41, 90}},
                           {S::kScrollBar, K::kScrollBar, u"", {43, 78, 79, 90}},
                           {S::kLabel, K::kStatic, u"% of Normal Size", {83, 80, 181, 90}},
                           {S::kScaleHint, K::kOwnerDraw, u"", {184, 78, 196, 90}},
                           {W::kGroup, K::kGroupBox, u"&Watermarks", {7, 110, 200, 176}},
                           {W::kCombo, K::kComboBox, u"", {15, 123, 192, 137}},
                           {W::kFirstPage, K::kCheckBox, u"&First Page Only", {15, 146, 118, 156}},
                           {W::kEditButton, K::kPushButton, u"Ed&it...", {132, 144, 192, 158}},
                           {E::kPreview, K::kOwnerDraw,
                            u"This is an owner drawn button for Page Preview. Press space to change the Orientation.",
                            {206, 7, 311, 112}},
                           {E::kAbout, K::kPushButton, u"A&bout...", {7, 236, 57, 250}}}});
}

namespace {

void AddHint(GPropertyPage* page, GUISession* session, int32_t control, int32_t state) {
  const int32_t table[] = {control, -1, 0, 0};
  page->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, state, state + 1), table, 0));
}

}  // namespace

void ComposeEffectsPage(GPropertyPage* page, GUISession* session, int32_t) {
  RegisterEffectsTemplate();
  RegisterAboutBoxTemplate();
  static const int32_t kScaleTable[] = {S::kEdit, 505, S::kLabel, 505, S::kScrollBar, 506, 0, 0};
  static const int32_t kFitTable[] = {S::kFitBox,        507, S::kPaperList, 508,
                                      S::kScaleToFitBox, 509, S::kGroup,     -1,  0, 0};
  static const int32_t kPageTable[] = {W::kFirstPage, 503, 0, 0};
  static const int32_t kSelectTable[] = {W::kCombo, 501, W::kGroup, -1, 0, 0};
  static const int32_t kEditTable[] = {W::kEditButton, 502, 0, 0};
  static const int32_t kAboutTable[] = {E::kAbout, 105, 0, 0};
  page->AddWrapper(new GScaleWrapper(new GScaleFeature(session), kScaleTable));
  AddHint(page, session, S::kScaleHint, S::kScaleLock);
  page->AddWrapper(
      new GFitToLetterWrapper(new GFitToLetterFeature(session), new GCustomPaperCollection(session), kFitTable));
  AddHint(page, session, S::kFitHint, S::kFitLock);
  page->AddWrapper(new GWatermarkPageWrapper(new GWatermarkPageFeature(session), kPageTable));
  page->AddWrapper(new GWatermarkSelectWrapper(new GWatermarkSelectFeature(session), kSelectTable));
  page->AddWrapper(new GWatermarkEditWrapper(new GWatermarkListFeature(session), BuildWatermarkDialog(session),
                                             kEditTable));
  page->AddWrapper(new GAboutPushButtonWrapper(new GAboutFeature(session), kAboutTable));
}

namespace {
const bool kRegistered = SetPageContents(E::kTemplate, &ComposeEffectsPage);
}  // namespace
