/*
 * Gathers the texts of the About box from the session's settings and shows them in a modal dialog,
 * which either of two button wrappers opens on a click. ShowAboutBox fills the two line vectors
 * first, then hands the feature itself to the dialog as its init parameter. The static dialog
 * procedure gets it back from there and lets InitDialog set the texts and move the lines into the
 * list boxes. The vectors are therefore only a handover between those two steps and are empty
 * again once the box is up.
 */
#include "ui/aboutbox.h"

#include <algorithm>
#include <cstring>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/dialog/canvas.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/controls.h"
#include "winnt40/displaystringloader.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace Ab = AboutIds;

namespace {

constexpr int32_t kUserData = -21;  // GWLP_USERDATA
constexpr uint16_t kVersionPrefix = 11015, kVersionText = 11016, kVersionSuffix = 11017, kProductLine = 13620;
constexpr int32_t kDisplayStringClass = 787;

// A registration text as its fixed field holds it: at most `field` bytes,
// ending at the first terminator.
std::string Field(MPersistentComponent* entry, int32_t id, size_t field) {
  // A missing entry and one of another class both end as null here, so either reads as an empty
  // text.
  auto* text = dynamic_cast<GStringAttribute*>(entry->FindById(id));
  if (text == nullptr) return {};
  const std::string& value = text->String();
  // Without a terminator find gives npos, the largest size_t, and so never wins the minimum. With
  // field 40, 45 bytes without a terminator are cut to 40, while "ABC" followed by two terminators
  // gives 3.
  const size_t end = std::min({value.size(), field, value.find('\0')});
  return value.substr(0, end);
}

std::u16string Wide(const std::string& text) { return Utf8ToUtf16(text); }

// Having no factory gives u"FAILED" too, a word ListConfigurationStatus tests for, so that case
// needs no check of its own there.
std::u16string PrinterString(GUISession* session, const char* name) {
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr ? factory->GetPrinterString(session->Driver(), name, u"FAILED") : u"FAILED";
}

std::u16string DisplayString(GUISession* session, int32_t id) {
  // The document's record, else the model's.
  auto* attribute = dynamic_cast<GDisplayStringAttribute*>(
      session->DocumentAccessor().FindTyped(id, kDisplayStringClass));
  if (attribute == nullptr)
    attribute = dynamic_cast<GDisplayStringAttribute*>(session->CapabilityAccessor().FindTyped(id, kDisplayStringClass));
  // An empty text lets InitDialog join the parts without testing each one.
  if (attribute == nullptr) return {};
  return GDisplayStringLoader(GetResourceModule(), &attribute->DisplayString()).Load();
}

}  // namespace

// ---- lines ----

void GAboutFeature::ListExtensions() {
  extensions_.clear();
  MPersistentComponent* list = session_->DocumentAccessor().FindComposite(Ab::kRegistrations);
  ForEachChildOf(list, [&](MPersistentComponent* entry) {
    const std::string unique = Field(entry, Ab::kUniqueName, 40);
    // An entry without a unique name adds no rows, not even the dashed one; any other adds exactly
    // five.
    if (unique.empty()) return true;
    extensions_.push_back(Wide(unique + "   " + Field(entry, Ab::kThirdText, 32)));
    extensions_.push_back(Wide("   " + Field(entry, Ab::kExtensionName, 40)));
    extensions_.push_back(Wide("   Extension support: " + Field(entry, Ab::kSixthText, 40)));
    extensions_.push_back(Wide("   " + Field(entry, Ab::kSeventhText, 60)));
    extensions_.push_back(std::u16string(70, u'-'));
    return true;
  });
}

void GAboutFeature::ListConfigurationStatus() {
  status_.clear();
  GAttributeAccessor settings = session_->DocumentAccessor();
  int16_t value = 0;
  // The value counts only when GetInt returns nonzero, so what this query leaves in it cannot
  // switch on the second block below.
  if (settings.GetInt(Ab::kAutoConfiguration, &value) != 0 && value == 1) {
    const std::u16string update = PrinterString(session_, "OWXLastUpdate");
    // Both words stand in the place of the update text and must be caught before the last branch,
    // which would show them as if they were one.
    if (update == u"ERROR")
      status_.push_back(UIString(14115));
    else if (update == u"FAILED")
      status_.push_back(UIString(14114));
    else
      status_.push_back(UIString(14113) + u" " + update);
  }
  if (settings.GetInt(Ab::kAdminPreferences, &value) != 0 && value == 1) {
    const std::u16string update = PrinterString(session_, "ZRMLastUpdate");
    if (update == u"ERROR")
      status_.push_back(UIString(14112));
    else if (update == u"FAILED")
      status_.push_back(UIString(14111));
    else
      status_.push_back(UIString(14110) + u" " + update);
  }
  // These two lines do not depend on the switches: status_ ends with two lines when both are off
  // and four when both are on.
  status_.push_back(UIString(14116) + u" " + PrinterString(session_, "LastUpdated"));
  const std::u16string type = PrinterString(session_, "LastUpdateType");
  // The match is exact, case included; any other word, u"FAILED" among them, takes 14117.
  status_.push_back(UIString(type == u"User" ? 14118 : type == u"Auto" ? 14113 : type == u"Admin" ? 14119 : 14117));
}

// ---- the box ----

LResult GAboutFeature::ShowAboutBox(WindowHandle owner, uint16_t dialogId) {
  // Both lists must be ready before DialogBoxParamW, since the init message that uses them arrives
  // inside that call. It returns only when the box has closed, so the feature has to live that
  // long.
  ListExtensions();
  ListConfigurationStatus();
  return DialogBoxParamW(GetResourceModule(), dialogId, owner, &GAboutFeature::AboutBoxProc,
                         reinterpret_cast<LParam>(this));
}

void GAboutFeature::InitDialog(WindowHandle window) {
  std::u16string version = UIString(kVersionPrefix) + UIString(kVersionText) + u" " + UIString(kVersionSuffix);
  int16_t extensions = 0;
  if (session_->CapabilityAccessor().GetInt(Ab::kExtensionsEnabled, &extensions) != 0 && extensions == 1)
    version += u" (VSK 2.0)";
  SetDlgItemTextW(window, Ab::kVersion, version);
  SetDlgItemTextW(window, Ab::kModel, DisplayString(session_, 515) + DisplayString(session_, 516));
  std::u16string driver = DisplayString(session_, 517);
  // The dash is added only with a product line, so an empty one leaves no trailing " - ".
  if (const std::u16string line = UIString(kProductLine); !line.empty()) driver += u" - " + line;
  SetDlgItemTextW(window, Ab::kDriver, driver);
  GListBox lines;
  lines.Attach(window, static_cast<uint16_t>(Ab::kExtensions));
  for (std::u16string& line : extensions_) lines.AddString(line);
  // The same GListBox object now serves the second control; without this Attach the status lines
  // would land among the extensions.
  lines.Attach(window, static_cast<uint16_t>(Ab::kStatus));
  for (std::u16string& line : status_) lines.AddString(line);
  // ExtensionLines() and StatusLines() are empty from here until the lists are filled again.
  extensions_.clear();
  status_.clear();
}

LResult GAboutFeature::AboutBoxProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kInitDialog) {
    SetWindowLongPtrW(window, kUserData, lParam);
    auto* feature = reinterpret_cast<GAboutFeature*>(lParam);
    if (feature != nullptr) {
      feature->InitDialog(window);
    } else {
      // Without a feature the box still opens, with the template's texts and both lists disabled.
      EnableWindow(GetDlgItem(window, Ab::kExtensions), 0);
      EnableWindow(GetDlgItem(window, Ab::kStatus), 0);
    }
    return 1;
  }
  if (message == Wm::kDrawItem && LoWord(wParam) == Ab::kLogo) {
    const auto* item = reinterpret_cast<const DrawItemInfo*>(lParam);
    if (item != nullptr) DrawDialogBitmap(item->item, Ab::kLogoBitmap, Ab::kLogoMask, 0, 2);
    return 0;
  }
  // In Win32, Escape and the close box arrive as the cancel id, so it is handled although the
  // template has no such button. The id becomes the result of ShowAboutBox.
  if (message == Wm::kCommand && (LoWord(wParam) == kIdOk || LoWord(wParam) == kIdCancel)) {
    EndDialog(window, LoWord(wParam));
    return 1;
  }
  return 0;
}

// ---- the logo button ----

GAboutButtonWrapper::GAboutButtonWrapper(GAboutFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

// The wrapper owns its feature, which must come from new and must not be given to a second
// wrapper, or it would be deleted twice.
GAboutButtonWrapper::~GAboutButtonWrapper() { delete feature_; }

int32_t GAboutButtonWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kDrawItem && lParam != 0) {
    const auto* item = reinterpret_cast<const DrawItemInfo*>(lParam);
    if (item->canvas != nullptr) item->canvas->Clear();
    DrawDialogBitmap(item->item, Ab::kButtonBitmap, Ab::kButtonMask, 1, 2);
    // The focus frame is 40 units wide whatever the control's width: a left edge of 10 puts its
    // right edge at 50.
    if (GetFocus() == item->item && item->canvas != nullptr)
      item->canvas->FocusRect({item->rect.left, item->rect.top, item->rect.left + 40, item->rect.bottom});
    return 0;
  }
  if (message == Wm::kCommand && LoWord(wParam) == ControlId(0) && HiWord(wParam) == Nc::kBnClicked)
    feature_->ShowAboutBox(dialog_, Ab::kTemplate);
  return 0;
}

GAboutPushButtonWrapper::GAboutPushButtonWrapper(GAboutFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

GAboutPushButtonWrapper::~GAboutPushButtonWrapper() { delete feature_; }

int32_t GAboutPushButtonWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand || LoWord(wParam) != ControlId(0) || HiWord(wParam) != Nc::kBnClicked) return 0;
  feature_->ShowAboutBox(dialog_, Ab::kTemplate);
  // ShowAboutBox has returned, so the box is gone and the focus goes back to the button that
  // opened it.
  SetFocus(GetDlgItem(dialog_, ControlId(0)));
  return 0;
}

void RegisterAboutBoxTemplate() {
  using K = ControlKind;
  // The labels share 0xFFFF because no code addresses them. Their order matters: in Win32 the &
  // key of a static text moves the focus to the control after it, here its list box. Empty texts
  // are filled by InitDialog, and the owner-drawn logo is painted by AboutBoxProc.
  RegisterDialogTemplate({Ab::kTemplate,
                          u"About This Driver",
                          {0, 0, 366, 375},
                          {{Ab::kModel, K::kStatic, u"", {10, 70, 356, 82}},
                           {Ab::kDriver, K::kStatic, u"", {10, 84, 356, 96}},
                           {Ab::kVersion, K::kStatic, u"", {10, 98, 356, 110}},
                           {0xFFFF, K::kStatic, u"Copyright Quvantis Imaging Systems.", {10, 114, 356, 126}},
                           {0xFFFF, K::kStatic, u"All rights reserved.", {10, 128, 356, 140}},
                           {0xFFFF, K::kStatic, u"&Driver Extensions:", {10, 148, 356, 160}},
                           {Ab::kExtensions, K::kListBox, u"", {10, 162, 356, 236}},
                           {0xFFFF, K::kStatic, u"&Configuration Status:", {10, 244, 356, 256}},
                           {Ab::kStatus, K::kListBox, u"", {10, 258, 356, 332}},
                           {Ab::kLogo, K::kOwnerDraw, u"", {10, 8, 356, 64}},
                           {kIdOk, K::kDefaultButton, u"OK", {148, 344, 218, 366}}}});
}
