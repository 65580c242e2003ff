/*
 * Builds a property page of raster options and ties one pair of its radio buttons to an attribute.
 * BuildDebugPage registers the template, creates the page on it, adds the wrapper for the
 * compression pair and then has the page build its control table. A choice goes through OnCommand
 * into the feature, and Refresh carries the feature's value back to the buttons.
 */
#include "ui/debugtab.h"

#include "winnt40/modaldialog.h"
#include "winnt40/uidata.h"
#include "winnt40/uiutil.h"

namespace D = DebugIds;

GRadioPairWrapper::~GRadioPairWrapper() { delete feature_; }

// The first button alone decides: checked stores 0, otherwise 1 is stored, even when neither
// button is checked.
void GRadioPairWrapper::OnCommand() {
  feature_->SetValue(IsDlgButtonChecked(dialog_, ControlId(0)) == kBstChecked ? 0 : 1);
}

// Sets both buttons explicitly, so the old choice is cleared along with showing the new one. A
// value of 5, say, checks the second button.
void GRadioPairWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  const bool on = feature_->GetValue() != 0;
  CheckDlgButton(dialog_, ControlId(0), on ? kBstUnchecked : kBstChecked);
  CheckDlgButton(dialog_, ControlId(1), on ? kBstChecked : kBstUnchecked);
}

namespace {

void RegisterDebugTemplate() {
  using K = ControlKind;
  RegisterDialogTemplate({D::kTemplate,
                          u"Debug",
                          {0, 0, 318, 258},
                          {{10014, K::kGroupBox, u"Dithering Options", {7, 7, 311, 90}},
                           {10010, K::kRadioButton, u"Never dither on host", {15, 20, 200, 30}, true, true, 1},
                           {10011, K::kRadioButton, u"Always dither on host", {15, 34, 200, 44}, true, true, 1},
                           {10012, K::kRadioButton, u"Dither only if", {15, 48, 116, 58}, true, true, 1},
                           {10013, K::kEdit, u"0", {118, 47, 148, 59}},
                           {10016, K::kStatic, u"% IO savings", {153, 49, 243, 59}},
                           {10017, K::kRadioButton, u"Output 1 or 2 BPP", {15, 64, 150, 74}, true, true, 2},
                           {10018, K::kRadioButton, u"Output 8 BPP", {160, 64, 300, 74}, true, true, 2},
                           {10020, K::kGroupBox, u"Image Compression Options", {7, 96, 311, 140}},
                           {D::kNoCompression, K::kRadioButton, u"No Compression", {15, 110, 200, 120}, true, true, 3},
                           {D::kRleCompression, K::kRadioButton, u"RLE Compression", {15, 124, 200, 134}, true, true,
                            3}}});
}

}  // namespace

GPropertyPage* BuildDebugPage(PropSheetPageW* entry, GUISession* session, int32_t) {
  RegisterDebugTemplate();
  auto* page = new GPropertyPage(entry, GetResourceModule(), D::kTemplate, session, 0, 0);
  // The order carries meaning: the control in the first pair stands for 0, the one in the second
  // pair for 1.
  static const int32_t kTable[] = {D::kNoCompression, -1, D::kRleCompression, -1, 0, 0};
  page->AddWrapper(new GRadioPairWrapper(new GCompressionFeature(session), kTable));
  page->BuildControlTable();
  return page;
}
