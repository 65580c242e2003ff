/*
 * Builds the Effects property page: scaling, fit to page, watermarks, the About button, the
 * preview and the quick sets. A static initializer ties the page's template id to
 * ComposeEffectsPage. When that function runs, it registers the dialog templates and then adds
 * wrappers to the page, most of them pairing a new feature with a table of control ids. The ids in
 * those tables must also occur in the template, as they are the only link between the two.
 */
#include "ui/effectspage.h"

#include "ui/aboutbox.h"
#include "ui/custompapercollection.h"
#include "ui/effectsscaling.h"
#include "ui/pagepreview.h"
#include "ui/quicksets.h"
#include "ui/sharedcontrols.h"
#include "ui/watermarkdialog.h"
#include "ui/watermarklist.h"
#include "winnt40/modaldialog.h"
#include "winnt40/pagebuilders.h"

namespace Sc = ScalingIds;
namespace W = WatermarkIds;
namespace Ef = EffectsIds;

void RegisterEffectsTemplate() {
  using K = ControlKind;
  // The two hint buttons share a column (184 to 196) and stand in the row of the control they
  // belong to: y 19 beside the fit box, y 76 beside the scale edit.
  RegisterDialogTemplate({Ef::kTemplate,
                          u"Effects",
                          {0, 0, 318, 258},
                          {{Sc::kGroup, K::kGroupBox, u"Fit To Page", {7, 7, 200, 100}},
                           {Sc::kFitBox, K::kCheckBox, u"P&rint Document On:", {15, 19, 160, 32}},
                           {Sc::kFitHint, K::kOwnerDraw, u"", {184, 19, 196, 31}},
                           {Sc::kPaperList, K::kComboBox, u"", {27, 34, 180, 48}},
                           {Sc::kScaleToFitBox, K::kCheckBox, u"&Scale to Fit", {27, 51, 160, 64}},
                           {Sc::kEdit, K::kEdit, u"100", {15, 76, 41, 89}},
                           {Sc::kScrollBar, K::kScrollBar, u"", {43, 76, 79, 89}},
                           {Sc::kLabel, K::kStatic, u"% of Normal Size", {83, 76, 181, 89}},
                           {Sc::kScaleHint, K::kOwnerDraw, u"", {184, 76, 196, 88}},
                           {W::kGroup, K::kGroupBox, u"&Watermarks", {7, 106, 200, 172}},
                           {W::kCombo, K::kComboBox, u"", {15, 119, 192, 133}},
                           {W::kFirstPage, K::kCheckBox, u"&First Page Only", {15, 143, 124, 156}},
                           {W::kEditButton, K::kPushButton, u"Ed&it...", {132, 142, 192, 156}},
                           {Ef::kPreview, K::kOwnerDraw,
                            u"This is an owner drawn button for Page Preview. Press space to change the Orientation.",
                            {206, 7, 311, 112}},
                           {Ef::kAbout, K::kPushButton, u"A&bout...", {7, 236, 61, 250}}}});
}

namespace {

// Makes a table for a single control and gives the hint feature two consecutive ids, state and
// state + 1. A constant passed as state therefore needs its partner at the next number.
void EffectsAddHint(GPropertyPage* page, GUISession* session, int32_t control, int32_t state) {
  const int32_t table[] = {control, -1, 0, 0};
  page->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, state, state + 1), table, 0));
}

}  // namespace

// The third argument is not used. Templates are registered before any wrapper is added.
void ComposeEffectsPage(GPropertyPage* page, GUISession* session, int32_t) {
  RegisterEffectsTemplate();
  RegisterAboutBoxTemplate();
  // Tables hold pairs of a control id and a number, and two zeros end them. A new pair has to go
  // before the zeros to be seen.
  static const int32_t kScaleTable[] = {Sc::kEdit, 505, Sc::kLabel, 505, Sc::kScrollBar, 506, 0, 0};
  static const int32_t kFitTable[] = {Sc::kFitBox,        507, Sc::kPaperList, 508,
                                      Sc::kScaleToFitBox, 509, Sc::kGroup,     -1,  0, 0};
  static const int32_t kPageTable[] = {W::kFirstPage, 503, 0, 0};
  static const int32_t kSelectTable[] = {W::kCombo, 501, W::kGroup, -1, 0, 0};
  static const int32_t kEditTable[] = {W::kEditButton, 502, 0, 0};
  static const int32_t kAboutTable[] = {Ef::kAbout, 105, 0, 0};
  page->AddWrapper(new GScaleWrapper(new GScaleFeature(session), kScaleTable));
  EffectsAddHint(page, session, Sc::kScaleHint, Sc::kScaleLock);
  // This wrapper also takes a paper collection of its own, created here for the same session.
  page->AddWrapper(
      new GFitToLetterWrapper(new GFitToLetterFeature(session), new GCustomPaperCollection(session), kFitTable));
  EffectsAddHint(page, session, Sc::kFitHint, Sc::kFitLock);
  page->AddWrapper(new GWatermarkPageWrapper(new GWatermarkPageFeature(session), kPageTable));
  page->AddWrapper(new GWatermarkSelectWrapper(new GWatermarkSelectFeature(session), kSelectTable));
  // The watermark dialog is built together with the page, not when Edit is pressed.
  page->AddWrapper(new GWatermarkEditWrapper(new GWatermarkListFeature(session), BuildWatermarkDialog(session),
                                             kEditTable));
  page->AddWrapper(new GAboutPushButtonWrapper(new GAboutFeature(session), kAboutTable));
  AddPagePreview(page, session);
  AddQuickSetControls(page, session, 7, 180, 290);
}

namespace {
// The value exists so that its initializer runs. That happens during static initialization, where
// the order between source files is not fixed, so SetPageContents must not depend on another
// file's static objects being ready.
const bool kEffectsRegistered = SetPageContents(Ef::kTemplate, &ComposeEffectsPage);
}  // namespace
