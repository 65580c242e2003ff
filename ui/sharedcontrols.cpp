/*
 * Implements hint buttons, the choice of paper type and a clickable printer picture. Feature
 * classes turn document and device settings into states, names and hit areas, while the wrappers
 * pass window messages to them and draw. The picture wrappers share one image, whose handle, user
 * count and drawn variant sit in the device settings: the first wrapper clears the handle,
 * OnAttach makes the image and the last destructor frees it. A click runs from OnMessage through
 * HitTest to SelectItem, and the repaint reloads the bitmap if the variant differs and colours the
 * chosen tray.
 */
#include "ui/sharedcontrols.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/osfwin32.h"
#include "platform/dialog/canvas.h"
#include "settings/formtray.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "ui/colorpage.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace S = SharedIds;

namespace {

constexpr uint32_t kSharedMbIconInformation = 0x40;
constexpr int32_t kFormToTrayClass = 1012;
constexpr int32_t kSharedBinPool = 90;

struct TypeKey {
  int16_t id;
  const char* key;
};
// Searched in both directions: 11109 gives the key "Recycled", which is what the settings store,
// and that key gives 11109 again, which is also the id of the display string. The ids have gaps,
// so a row can't be found by subtraction.
constexpr TypeKey kTypeKeys[] = {
    {11101, ""},           {11102, "Plain"},      {11103, "Preprinted"},     {11104, "Letterhead"},
    {11105, "Transparency"}, {11106, "Prepunched"}, {11107, "Labels"},       {11108, "Bond"},
    {11109, "Recycled"},   {11110, "Color"},      {11111, "Card Stock"},     {11119, "Heavy"},
    {11120, "Envelope"},   {11121, "Gloss"},      {11140, "Light"},          {11142, "Heavy Gloss"},
    {11143, "Gloss Film"},
};

// A value of the device-settings group, created with `initial` when missing.
// The picture's bookkeeping is written in place: it is no user setting, so
// it is neither undone nor seen by the rules.
GValueAttribute* DeviceValue(GUISession* session, int32_t id, int16_t initial) {
  GAttributeAccessor device = session->DeviceSettingsAccessor();
  // EnsureInt takes the value first and the id second, the reverse of this helper's parameters.
  // The result below is null when the node found is no GValueAttribute, so both callers test it.
  device.EnsureInt(initial, id);
  return dynamic_cast<GValueAttribute*>(device.FindValue(id));
}

int16_t ReadDevice(GUISession* session, int32_t id, int16_t initial) {
  GValueAttribute* value = DeviceValue(session, id, initial);
  return value != nullptr ? value->GetValue() : initial;
}

void WriteDevice(GUISession* session, int32_t id, int16_t value) {
  if (GValueAttribute* node = DeviceValue(session, id, value)) node->SetValue(value);
}

// Fills the area of (x, y)'s colour connected to it.
void FloodFill(Bitmap* bitmap, int32_t x, int32_t y, Colour fill) {
  if (x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return;
  const Colour target = bitmap->At(x, y);
  // Without this test the loop would not end: a filled pixel would still equal the target, and its
  // neighbours would be pushed over and over.
  if (target == fill) return;
  // An explicit stack keeps a large area from using up the call stack. Neighbours are pushed
  // unchecked and tested when popped; only the four sides count, so a one-pixel diagonal line
  // stops the fill.
  std::vector<std::pair<int32_t, int32_t>> stack{{x, y}};
  while (!stack.empty()) {
    auto [px, py] = stack.back();
    stack.pop_back();
    if (px < 0 || py < 0 || px >= bitmap->width || py >= bitmap->height) continue;
    Colour& pixel = bitmap->pixels[static_cast<size_t>(py) * bitmap->width + px];
    if (pixel != target) continue;
    pixel = fill;
    stack.insert(stack.end(), {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}});
  }
}

}  // namespace

struct GPictureImage {
  Bitmap memory;
};

GFormToTrayDatabase* FindFormToTray(GUISession* session) {
  return dynamic_cast<GFormToTrayDatabase*>(session->DocumentAccessor().FindTyped(S::kFormToTray, kFormToTrayClass));
}

// ---- hint button ----

int16_t GHintFeature::GetTextId() const {
  int16_t id = 0;
  session_->DeviceSettingsAccessor().GetInt(textId_, &id);
  return id;
}

// Bit 0 of the lock hides the button whatever the text. A state value of 1 shows any text except
// kNoHint; with other values only ids from 5300 to 5399 show, so 5350 passes and 5400 does not.
int16_t GHintFeature::GetState() {
  if ((IsLocked() & 1) != 0) return FeatureState::kHidden;
  const int16_t text = GetTextId();
  if (GetDocumentInt(stateId_) == 1) return text == S::kNoHint ? FeatureState::kHidden : FeatureState::kShown;
  return text >= 5300 && text <= 5399 ? FeatureState::kShown : FeatureState::kHidden;
}

GHintButtonWrapper::GHintButtonWrapper(GHintFeature* feature, const int32_t* table, int32_t variant)
    : GWrapper(feature, table), feature_(feature), variant_(variant) {}

GHintButtonWrapper::~GHintButtonWrapper() { delete feature_; }

int32_t GHintButtonWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kDrawItem && lParam != 0) {
    const auto* item = reinterpret_cast<const DrawItemInfo*>(lParam);
    if (item->canvas != nullptr) item->canvas->Clear();
    DrawDialogBitmap(item->item, variant_ == 1 ? S::kHintUp1 : S::kHintUp0, 0, 0, 1);
    return 0;
  }
  if (message == Wm::kCommand && HiWord(wParam) == Nc::kBnClicked) OnCommand();
  return 0;  // the hint changes no setting
}

void GHintButtonWrapper::OnCommand() {
  std::u16string text;
  std::u16string title;
  LoadUIString(static_cast<uint16_t>(feature_->GetTextId()), &text);
  LoadUIString(S::kHintTitle, &title);
  MessageBox(dialog_, text, title, kSharedMbIconInformation);
}

// ---- paper types ----

int16_t GMediaTypeFeature::PaperTab() { return GetDocumentInt(S::kPaperTab); }

void GMediaTypeFeature::KeyForId(std::string* key, int16_t typeId) {
  if (typeId > S::kTypeLastStandard) return;  // a custom name keeps its key
  key->clear();
  for (const TypeKey& t : kTypeKeys)
    if (t.id == typeId && typeId >= S::kTypePlain) *key = t.key;
}

// The comparison is exact, and a key missing from the table counts as a custom type, whose text
// serves as both key and display name.
int16_t GMediaTypeFeature::IdForKey(const std::string& key) {
  for (const TypeKey& t : kTypeKeys)
    if (key == t.key) return t.id;
  return S::kTypeCustom;
}

bool GMediaTypeFeature::NextCustomType(std::u16string* name) {
  MPersistentComponent* names = session_->FindCustomMediaNames();
  if (names == nullptr) return false;
  // Each call walks the names from the start and passes over the first customIndex_ text children;
  // other children are not counted. With customIndex_ at 2 the third text is returned and the
  // index becomes 3. Past the last name the index stays put and the result is false.
  size_t index = 0;
  bool found = false;
  ForEachChildOf(names, [&](MPersistentComponent* child) {
    auto* text = dynamic_cast<GStringAttribute*>(child);
    if (text == nullptr) return true;
    if (index++ < customIndex_) return true;
    *name = Utf8ToUtf16(text->String());
    found = true;
    return false;
  });
  if (found) ++customIndex_;
  return found;
}

bool GMediaTypeFeature::HasFormTrayAssignments() {
  GFormToTrayDatabase* trays = FindFormToTray(session_);
  return trays != nullptr && trays->HasNonDefaultAssignment();
}

bool GMediaTypeFeature::IsTypeAssignedToPaper(int16_t typeId) {
  GFormToTrayDatabase* trays = FindFormToTray(session_);
  if (trays == nullptr) return false;
  const int16_t paper = GetDocumentInt(GetDocumentInt(S::kFitToOther) == 1 ? S::kFitTarget : S::kPaperSize);
  return trays->IsFormWithTypeAssigned(paper, typeId);
}

void GMediaTypeFeature::GetDisplayName(std::string* text) {
  const int16_t tab = PaperTab();
  std::string key;
  session_->DocumentAccessor().GetString(tab == 0 ? S::kTypeFirst : tab == 1 ? S::kTypeOther : S::kTypeBackCover,
                                         &key);
  int16_t id = IdForKey(key);
  int16_t typesInSources = 0;
  if (session_->DocumentAccessor().GetInt(S::kTypesInSourceList, &typesInSources) != 0 && typesInSources == 1 &&
      id == S::kTypeUnspecified)
    id = S::kTypePlain;
  if (id > S::kTypeLastStandard) {
    *text = key;
    return;
  }
  std::u16string loaded;
  LoadUIString(static_cast<uint16_t>(id), &loaded);
  *text = Utf16ToUtf8(loaded);
}

void GMediaTypeFeature::SetMediaType(std::string* key, int16_t typeId) {
  // The key is both input and output: a standard id overwrites it, a custom id stores the caller's
  // text as it is. On tab 0 the choice also goes to the other pages while kDiffFirst is 0, or else
  // to the back cover when kBackCoverMode is 1.
  KeyForId(key, typeId);
  GAttributeAccessor settings = session_->DocumentAccessor();
  const int16_t tab = PaperTab();
  if (tab == 0) {
    settings.SetString(S::kTypeFirst, *key);
    if (GetDocumentInt(S::kDiffFirst) == 0) {
      settings.SetString(S::kTypeOther, *key);
    } else if (GetDocumentInt(S::kBackCoverMode) == 1) {
      settings.SetString(S::kTypeBackCover, *key);
    }
  } else {
    settings.SetString(tab == 1 ? S::kTypeOther : S::kTypeBackCover, *key);
  }
  // Automatic colour control follows the use of transparencies: the mode
  // and the automatic grid for the new media.
  const int16_t mode = GetDocumentInt(S::kColourMode);
  if (mode < 7 || mode > 10) return;
  GVermaroFeature(session_).SetMode(mode);
}

int16_t GMediaTypeFeature::GetState() {
  if (GetDocumentInt(S::kTypeListLock) == 1) return FeatureState::kDisabled;
  const int16_t tab = PaperTab();
  const int16_t forced = GetDocumentInt(S::kForcedType);
  // This query also writes: a forced type is stored for the current tab, and on tab 0 for the
  // other pages too while kDiffFirst is 0. 11107 stores "Labels"; an id in range without a branch
  // of its own stores "Plain". The list is then disabled, so the user can't choose against it.
  if (forced >= S::kTypeUnspecified && forced <= S::kTypeLastStandard) {
    const char* key = forced == 11105   ? "Transparency"
                      : forced == 11107 ? "Labels"
                      : forced == 11108 ? "Bond"
                      : forced == 11111 ? "Card Stock"
                                        : "Plain";
    GAttributeAccessor settings = session_->DocumentAccessor();
    settings.SetString(tab == 0 ? S::kTypeFirst : tab == 1 ? S::kTypeOther : S::kTypeBackCover, key);
    if (tab == 0 && GetDocumentInt(S::kDiffFirst) == 0) settings.SetString(S::kTypeOther, key);
    return FeatureState::kDisabled;
  }
  const int16_t hintText = GetDocumentInt(S::kTypeHint + 1);
  // The back cover has a type of its own only in mode 2. For hint texts 5162 and 5164 here, and
  // 5161 and 5163 on tab 1, the state is taken from kTypeHint instead of being fixed to shown.
  if (tab == 2) {
    if (GetDocumentInt(S::kBackCoverMode) != 2) return FeatureState::kDisabled;
    return hintText == 5162 || hintText == 5164 ? GetDocumentInt(S::kTypeHint) : FeatureState::kShown;
  }
  if (tab == 1) return hintText == 5161 || hintText == 5163 ? GetDocumentInt(S::kTypeHint) : FeatureState::kShown;
  return FeatureState::kShown;
}

int32_t GMediaTypeFeature::IsChanged() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  for (int32_t id : {S::kPaperTab, S::kTypeFirst, S::kTypeOther, S::kTypeBackCover, S::kDiffFirst,
                     S::kCustomTypeNames})
    if (settings.IsChanged(id) != 0) return 1;
  return HasFormTrayAssignments() && settings.IsChanged(S::kPaperSize) != 0 ? 1 : 0;
}

// ---- picture feature ----

GPictureImage* GPictureFeature::Image() {
  // Handle 0 means no image. The cast is unchecked, so nothing but a GPictureImage may be
  // registered under this value.
  const int16_t key = ReadDevice(session_, S::kPictureDC, 0);
  return key != 0 ? static_cast<GPictureImage*>(session_->LookupObject(key)) : nullptr;
}

void GPictureFeature::SetImage(GPictureImage* image) {
  const int16_t old = ReadDevice(session_, S::kPictureDC, 0);
  // Only the registration is dropped, not the object: whoever gives up the image must fetch the
  // pointer first and delete it, as the wrapper's destructor does.
  if (old != 0) session_->UnregisterObject(old);
  WriteDevice(session_, S::kPictureDC, image != nullptr ? session_->RegisterObject(image) : 0);
}

int16_t GPictureFeature::GetUserCount() { return ReadDevice(session_, S::kPictureUsers, 0); }
void GPictureFeature::SetUserCount(int16_t count) { WriteDevice(session_, S::kPictureUsers, count); }
int16_t GPictureFeature::GetDrawnVariant() { return ReadDevice(session_, S::kPictureVariant, -1); }
void GPictureFeature::SetDrawnVariant(int16_t variant) { WriteDevice(session_, S::kPictureVariant, variant); }

// The optional lower tray is shown when the installed optional sources (315)
// name the model's installable input device.
int16_t GPictureFeature::GetVariant() {
  std::string installed;
  session_->DocumentAccessor().GetString(S::kOptionalSources, &installed);
  if (installed.empty()) return 0;
  MPersistentComponent* pool = session_->CapabilityAccessor().FindComposite(kSharedBinPool);
  int16_t variant = 0;
  ForEachChildOf(pool, [&](MPersistentComponent* child) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
    // The search ends at the first installable device of kind 0, whether its name fits or not, so
    // a later device is not considered.
    if (device == nullptr || device->GetKind() != 0 || device->IsInstallable() == 0) return true;
    if (device->Name() == installed) variant = 2;
    return false;
  });
  return variant;
}

// ---- tray picture ----

int16_t GHighlightPictureFeature::GetCurrentItem() {
  const int16_t tab = ReadDevice(session_, S::kPaperTab, 0);
  return GetDocumentInt(tab == 0 ? S::kSourceFirst : tab == 1 ? S::kSourceOther : S::kSourceBackCover);
}

void GHighlightPictureFeature::SelectItem(int16_t item) {
  GAttributeAccessor settings = session_->DocumentAccessor();
  // Tab 0 carries the choice to the other pages and the back cover while kDiffFirst is 0. On tab 2
  // with kBackCoverMode at 1 the clicked item is ignored and the first page's source is stored
  // instead.
  switch (ReadDevice(session_, S::kPaperTab, 0)) {
    case 0:
      settings.SetInt(S::kSourceFirst, item);
      if (GetDocumentInt(S::kDiffFirst) == 0) {
        settings.SetInt(S::kSourceOther, item);
        settings.SetInt(S::kSourceBackCover, item);
      }
      break;
    case 1:
      settings.SetInt(S::kSourceOther, item);
      break;
    case 2:
      settings.SetInt(S::kSourceBackCover,
                      GetDocumentInt(S::kBackCoverMode) == 1 ? GetDocumentInt(S::kSourceFirst) : item);
      break;
    default:
      break;
  }
}

// Gives a seed point for FloodFill in bitmap coordinates; (0, 0) means nothing to highlight. Each
// seed lies within the area HitTest gives its item: (80, 122) hits item 1. A changed printer
// bitmap needs both methods adjusted.
void GHighlightPictureFeature::GetHighlightOffset(int16_t item, int16_t* dx, int16_t* dy) {
  *dx = 0;
  *dy = 0;
  if (item == 1) *dx = 80, *dy = 122;
  if (item == 3) *dx = 80, *dy = 148;
  if (item == 6 || item == 18) *dx = 70, *dy = 100;
}

int16_t GHighlightPictureFeature::HitTest(int32_t x, int32_t y) {
  const int32_t px = x - originX_;
  const int32_t py = y - originY_;
  if (GetDocumentInt(S::kPictureLock) == 1) return -1;
  if (px < 44 || px > 110 || py < 72 || py > 171) return -1;
  // The band limits slope down by about 0.3 pixel per column. At px 80, f is 23.9 and a, b, c and
  // d are 116, 83, 131 and 155: rows 83 to 116 give item 6, 117 to 131 item 1, and 139 to 155 item
  // 3 if the lower tray is present. Rows 132 to 138 give -1, and row a goes to the upper band
  // because that is tested first.
  const float f = static_cast<float>(px) * 0.2989973f;
  const auto a = static_cast<int32_t>(f + 93.0f);
  const auto b = static_cast<int32_t>(f + 60.0f);
  const auto c = static_cast<int32_t>(f + 108.0f);
  const auto d = static_cast<int32_t>(f + 132.0f);
  if (py >= b && py <= a) return px >= 45 && px <= 107 ? 6 : -1;  // the edge columns of that band select nothing
  if (py >= a && py <= c) return 1;
  if (py >= c + 8 && py <= d && (GetVariant() & 2) != 0) return 3;
  return -1;
}

int32_t GHighlightPictureFeature::IsChanged() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  for (int32_t id : {S::kSourceFirst, S::kSourceOther, S::kSourceBackCover, S::kBackCoverMode, S::kTray275,
                     S::kOptionalSources, S::kPrinterScale, S::kSourceState316, S::kPaperTab})
    if (settings.IsChanged(id) != 0) return 1;
  return 0;
}

// ---- picture wrapper ----

GBitmapPictureWrapper::GBitmapPictureWrapper(GPictureFeature* feature, const int32_t* table, int32_t interactive)
    : GWrapper(feature, table), feature_(feature), interactive_(interactive) {
  // The count includes this wrapper, so 1 means the first user, and a handle left in the device
  // settings is dropped before it could be cast to an image.
  const auto users = static_cast<int16_t>(feature_->GetUserCount() + 1);
  feature_->SetUserCount(users);
  if (users == 1) feature_->SetImage(nullptr);
}

GBitmapPictureWrapper::~GBitmapPictureWrapper() {
  const auto users = static_cast<int16_t>(feature_->GetUserCount() - 1);
  feature_->SetUserCount(users);
  if (users <= 0) {
    // The pointer has to be fetched before SetImage clears the handle, or the image could no
    // longer be freed. The drawn variant goes back to -1 so that the next image is loaded afresh,
    // and feature_ is deleted last because these steps use it.
    GPictureImage* image = feature_->Image();
    feature_->SetImage(nullptr);
    feature_->SetDrawnVariant(-1);
    delete image;
  }
  delete feature_;
}

void GBitmapPictureWrapper::OnAttach() {
  handShown_ = false;
  Refresh(1);
  Rect size;
  GetBitmapSize(S::kPrinterBitmap, &size);
  width_ = static_cast<int16_t>(size.Width());
  height_ = static_cast<int16_t>(size.Height());
  Rect control;
  GetClientRect(GetDlgItem(dialog_, ControlId(0)), &control);
  // Centres the bitmap in the control: a control 150 wide and a bitmap 130 wide give an x of 10.
  // Draw and HitTest both use this origin, so clicks match the picture.
  feature_->SetOrigin(static_cast<int16_t>((control.Width() - width_) / 2),
                      static_cast<int16_t>((control.Height() - height_) / 2));
  if (feature_->Image() == nullptr) {
    auto* image = new GPictureImage;
    image->memory.width = width_;
    image->memory.height = height_;
    image->memory.pixels.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), SysColour::kButtonFace);
    feature_->SetImage(image);
    // No real variant equals -1, so the first Draw replaces this plain area with the loaded
    // bitmap.
    feature_->SetDrawnVariant(-1);
  }
  variant_ = 0;
}

void GBitmapPictureWrapper::Initialize(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  Refresh(1);
  InvalidateRect(GetDlgItem(dialog_, ControlId(0)), 0);
}

void GBitmapPictureWrapper::Refresh(int32_t) {
  item_ = feature_->GetCurrentItem();
  variant_ = feature_->GetVariant();
}

bool GBitmapPictureWrapper::IsSelectable() {
  return !(feature_->GetDocumentInt(SharedIds::kPaperTab) == 2 && feature_->GetDocumentInt(S::kBackCoverMode) != 2);
}

void GBitmapPictureWrapper::LoadPicture() {
  GPictureImage* image = feature_->Image();
  if (image == nullptr) return;
  Bitmap picture;
  if (!LoadModuleBitmap(GetResourceModule(), S::kPrinterBitmap, &picture)) {
    // The emptied image makes Draw show nothing. The drawn variant is not recorded, so the next
    // Draw tries to load again.
    image->memory = Bitmap{};
    return;
  }
  FloodFillFromCorner(&picture, SysColour::kButtonFace);
  Bitmap overlay;
  if ((variant_ & 2) != 0 && LoadModuleBitmap(GetResourceModule(), S::kTrayOverlay, &overlay)) {
    // The overlay's background is its mask: only its drawing covers the printer.
    constexpr Colour kMaskColour = 0x808000;
    // The fill runs on a copy because it overwrites the background colour. Only background
    // connected to the corner becomes mask, so patches of that colour enclosed by the drawing are
    // still copied.
    Bitmap mask = overlay;
    FloodFill(&mask, 0, 0, kMaskColour);
    for (int32_t y = 0; y < std::min(overlay.height, picture.height); ++y)
      for (int32_t x = 0; x < std::min(overlay.width, picture.width); ++x)
        if (mask.At(x, y) != kMaskColour)
          picture.pixels[static_cast<size_t>(y) * picture.width + x] = overlay.At(x, y);
  }
  image->memory = std::move(picture);
  feature_->SetDrawnVariant(variant_);
}

void GBitmapPictureWrapper::Draw() {
  const WindowHandle control = GetDlgItem(dialog_, ControlId(0));
  GCanvas* canvas = WindowCanvas(control);
  if (canvas == nullptr) return;
  canvas->Clear();
  if (feature_->GetDrawnVariant() != variant_) LoadPicture();
  GPictureImage* image = feature_->Image();
  if (image == nullptr || image->memory.pixels.empty()) return;
  // The highlight is filled into a copy; in the shared image it would remain after another tray is
  // chosen and show in the other wrappers.
  Bitmap shown = image->memory;
  if (interactive_ != 0 && item_ != S::kSourceByType && IsSelectable()) {
    int16_t dx = 0;
    int16_t dy = 0;
    feature_->GetHighlightOffset(item_, &dx, &dy);
    if (dx != 0 || dy != 0) FloodFill(&shown, dx, dy, kHighlight);
  }
  int16_t x = 0;
  int16_t y = 0;
  feature_->GetOrigin(&x, &y);
  canvas->Image(x, y, shown.width, shown.height, std::move(shown.pixels));
}

void GBitmapPictureWrapper::OnCommand() {
  int32_t x = 0;
  int32_t y = 0;
  // A click notification carries no position, so the cursor is asked. Screen coordinates become
  // window coordinates here, and HitTest takes off the picture's origin.
  GetCursorPos(&x, &y);
  Rect window;
  if (GetWindowRect(GetDlgItem(dialog_, ControlId(0)), &window)) {
    x -= window.left;
    y -= window.top;
  }
  const int16_t item = feature_->HitTest(x, y);
  if (item == -1) return;
  item_ = item;
  feature_->SelectItem(item);
  InvalidateRect(GetDlgItem(dialog_, ControlId(0)), 0);
}

void GBitmapPictureWrapper::UpdateHoverCursor() {
  int32_t x = 0;
  int32_t y = 0;
  GetCursorPos(&x, &y);
  Rect window;
  if (GetWindowRect(GetDlgItem(dialog_, ControlId(0)), &window)) {
    x -= window.left;
    y -= window.top;
  }
  const bool hit = feature_->HitTest(x, y) != -1;
  if (handShown_ && !hit) handShown_ = false;
  if (!handShown_ && hit && (feature_->IsLocked() & 1) == 0) handShown_ = true;
}

int32_t GBitmapPictureWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kDrawItem) {
    Draw();
    return 0;
  }
  if (message == Wm::kCommand) {
    if (HiWord(wParam) != Nc::kBnClicked || interactive_ == 0 || (feature_->IsLocked() & 1) != 0) return 0;
    const int16_t before = item_;
    OnCommand();
    if (IsSelectable()) UpdateHoverCursor();
    // OnCommand overwrites item_, which is why the old value is kept above. A click on the tray
    // already chosen still returns 1 if a watched setting has changed.
    return item_ != before || feature_->IsChanged() != 0 ? 1 : 0;
  }
  if ((message == Wm::kSetCursor || message == Wm::kMouseMove) && interactive_ != 0 && IsSelectable())
    UpdateHoverCursor();
  (void)lParam;
  return 0;
}
