// The watermark overlay: the selected watermark drawn as ordinary text on the
// application's device context at the end of each page, bracketed by private
// escapes so that the graphics library knows the text for the watermark; and
// the default watermark list of a new printer.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/jobescapes.h"
#include "core/osfwin32.h"
#include "core/stringconv.h"
#include "platform/os/appdc.h"
#include "platform/os/hostinfo.h"
#include "platform/os/module.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt40/displaystringloader.h"
#include "winnt40/jobinfo.h"
#include "winnt40/uidocstate.h"
#include "winnt40/uidriver.h"
#include "winnt40/uieventids.h"
#include "winnt40/watermarks.h"

namespace E = EventIds;

namespace {

// A null tree gives null instead of a fault, and the casts in Group and Text pass null on. Lookups
// can therefore be nested, as in Group(Group(settings, ...), ...), with a single null test at the
// end of the chain.
MPersistentComponent* Child(MPersistentComponent* tree, int32_t id) {
  return tree != nullptr ? tree->FindById(id) : nullptr;
}
GAttributeComposite* Group(MPersistentComponent* tree, int32_t id) {
  return dynamic_cast<GAttributeComposite*>(Child(tree, id));
}
// Null also when the id exists but holds another kind of attribute, so callers test the result
// before reading the string.
GStringAttribute* Text(MPersistentComponent* tree, int32_t id) {
  return dynamic_cast<GStringAttribute*>(Child(tree, id));
}
int16_t Value(MPersistentComponent* tree, int32_t id, int16_t fallback = 0) { return FindValueOr(tree, id, fallback); }

}  // namespace

// ---- pure parts -------------------------------------------------------------------------

uint32_t WatermarkColour(bool red, bool green, bool blue, int32_t level, bool grey) {
  // A level of exactly 255 becomes 232, so full white is never the result of that setting; other
  // values are held to 0-255.
  const uint32_t l = static_cast<uint32_t>(level == 255 ? 232 : std::clamp(level, 0, 255));
  uint32_t r = l, g = l, b = l;
  const int on = int{red} + int{green} + int{blue};
  // Only one or two switches make a colour. Red alone at level 128 gives 255, 128, 128, while all
  // three on at 128 gives plain grey.
  if (!grey && on != 0 && on != 3) {
    if (red) r = 255;
    if (green) g = 255;
    if (blue) b = 255;
  }
  // COLORREF order puts red in the low byte, so 255, 128, 128 packs to 0x8080FF.
  return r | g << 8 | b << 16;
}

int32_t WatermarkAngle(int32_t mode, int32_t angle, int32_t width, int32_t height) {
  switch (mode) {
    case 2: return 90;
    // The stored angle is passed through as it is, without being brought into 0-359.
    case 4: return angle;
    case 1:
    case 3: {
      if (width <= 0 || height <= 0) return 0;
      // The angle of the page's diagonal, rising to the right in mode 1 and falling in mode 3. A
      // 600 x 800 page gives 53.13, cut to 53; mode 3 turns that to -53.13, then 306.87, cut to
      // 306.
      double degrees = std::atan2(static_cast<double>(height), static_cast<double>(width)) * 180.0 / std::numbers::pi;
      if (mode == 3) degrees = -degrees;
      if (degrees < 0) degrees += 360.0;
      return static_cast<int32_t>(degrees);
    }
    default: return 0;
  }
}

void WatermarkOrigin(int32_t angle, int32_t textWidth, int32_t textHeight, int32_t width, int32_t height, int32_t* x,
                     int32_t* y) {
  // Starts at the page centre and steps back half the text's width and half its height along the
  // rotated axes; y grows downwards. For a 200 x 40 text on a 600 x 800 page, angle 0 gives (200,
  // 380) and angle 90 gives (280, 500).
  const double a = angle * std::numbers::pi / 180.0;
  *x = static_cast<int32_t>(width / 2 - std::sin(a) * textHeight / 2.0 - std::cos(a) * textWidth / 2.0);
  *y = static_cast<int32_t>(std::sin(a) * textWidth / 2.0 - std::cos(a) * textHeight / 2.0 + height / 2);
}

DefaultWatermarkFace DefaultWatermarkFaceFor(int32_t codePage) {
  switch (codePage) {
    case 874: return {222, u"Arial"};
    case 932: return {128, u"\uFF2D\uFF33 \uFF30\u660E\u671D"};
    case 936: return {134, u"\u5B8B\u4F53"};
    case 949: return {129, u"\uBC14\uD0D5"};
    case 950: return {136, u"\u65B0\u7D30\u660E\u9AD4"};
    case 1200:
    case 1252: return {0, u"Arial"};
    case 1250: return {238, u"Arial"};
    case 1251: return {204, u"Arial"};
    case 1253: return {161, u"Arial"};
    case 1254: return {162, u"Arial"};
    case 1255: return {177, u"Arial"};
    case 1256: return {178, u"Arial"};
    case 1257: return {186, u"Arial"};
    case 1361: return {130, u"Arial"};
    // Also taken for the -1 that BuildDefaultWatermarks passes when the module's version resource
    // lists no translation.
    default: return {255, u"Arial"};
  }
}

// ---- overlay -----------------------------------------------------------------------------

int32_t GUIDriver::LoadWatermarkOverlay() {
  GUIDocumentState& state = DocumentState();
  state.overlayMode = 0;
  GAttributeComposite* settings = CurrentJobSettings();
  MPersistentComponent* printing = Group(settings, E::PrintingGroup2);
  MPersistentComponent* selection = Child(printing, E::CurrentWatermark);
  GValueAttribute* firstOnly = FindValueAttribute(selection, E::WatermarkFirstPageOnly);
  if (selection == nullptr || firstOnly == nullptr) return 1;
  state.overlayMode = firstOnly->GetValue() == 0 ? 2 : firstOnly->GetValue() == 1 ? 1 : 0;
  // Must be set before BuildWatermarkFont runs, because that method works the grey flag into the
  // stored colour.
  state.overlayGrey = Value(printing, E::WatermarkGrey) == 1 ? 1 : 0;
  GValueAttribute* disabled = FindValueAttribute(selection, E::WatermarkDisabled);
  GStringAttribute* name = Text(selection, E::WatermarkSelectedName);
  // An empty name means no watermark; the first default entry is stored with such a name.
  if (disabled == nullptr || disabled->GetValue() != 0 || name == nullptr || name->String().empty()) {
    state.overlayMode = 0;
    return 1;
  }
  GAttributeComposite* list = Group(Group(settings, E::StorageGroup), E::WatermarkList);
  for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
    GStringAttribute* entryName = Text(list->At(i), E::WmName);
    // Entries are matched by name, and the first match wins when two share one.
    if (entryName != nullptr && entryName->String() == name->String()) {
      BuildWatermarkFont(list->At(i));
      return 1;
    }
  }
  // The selected name is no longer in the list, so the mode chosen above is withdrawn.
  state.overlayMode = 0;
  return 1;
}

// Copies one list entry into the overlay, which is created once and then reused. Height and
// rotation are left open here, since they depend on the device and are worked out in
// DrawWatermarkText.
int32_t GUIDriver::BuildWatermarkFont(MPersistentComponent* entry) {
  GUIDocumentState& state = DocumentState();
  if (!state.overlay) state.overlay = std::make_unique<GWatermarkOverlay>();
  GWatermarkOverlay& o = *state.overlay;
  GStringAttribute* text = Text(entry, E::WmText);
  o.text = text != nullptr ? ToWide(text->String()) : std::u16string();
  o.font = LogFontW{};
  o.font.width = Value(entry, E::WmWidth);
  o.font.charSet = static_cast<uint8_t>(Value(entry, E::WmCharSet));
  o.font.outPrecision = Gdi::kOutTtPrecis;
  if (GStringAttribute* face = Text(entry, E::WmFace)) {
    const std::u16string wide = ToWide(face->String());
    // At most 31 units are copied, so the zero that LogFontW{} left at the end still terminates a
    // long name.
    std::copy_n(wide.begin(), std::min<size_t>(wide.size(), 31), o.font.faceName);
  }
  const int16_t style = Value(entry, E::WmStyle);
  // The style is a bit set: 1 bold, 2 italic, 4 underline, 8 strikeout, so 5 is bold and
  // underlined.
  o.font.weight = (style & 1) != 0 ? Gdi::kFwBold : 0;
  o.font.italic = (style & 2) != 0 ? 1 : 0;
  o.font.underline = (style & 4) != 0 ? 1 : 0;
  o.font.strikeOut = (style & 8) != 0 ? 1 : 0;
  o.points = Value(entry, E::WmPoints);
  o.angleMode = Value(entry, E::WmAngleMode);
  o.angle = Value(entry, E::WmAngle);
  o.level = Value(entry, E::WmLevel);
  o.colour = WatermarkColour(Value(entry, E::WmRed) != 0, Value(entry, E::WmGreen) != 0,
                             Value(entry, E::WmBlue) != 0, o.level, state.overlayGrey != 0);
  return 1;
}

int32_t GUIDriver::DrawWatermarkOverlay(uint64_t dc) {
  GUIDocumentState& state = DocumentState();
  // Having nothing to draw on this page counts as success.
  if (!(state.overlayMode == 2 || (state.overlayMode == 1 && state.pageCounter == 1))) return 1;
  GAppDc* target = AppDcFromHandle(dc);
  if (target == nullptr || target->SaveDC() == 0) return 1;
  target->SetGraphicsMode(Gdi::kGmCompatible);
  // WatermarkOrigin counts from the page's top left corner, so any origin the application has set
  // must be cleared first.
  target->SetViewportOrg(0, 0);
  target->SetWindowOrg(0, 0);
  target->SetTextAlign(Gdi::kTaLeft);
  const int32_t result = DrawWatermarkText(dc);
  // Takes back the settings made above and also whatever DrawWatermarkText changed on the context.
  target->RestoreDC(-1);
  return result;
}

int32_t GUIDriver::DrawWatermarkText(uint64_t dc) {
  GUIDocumentState& state = DocumentState();
  GAppDc* target = AppDcFromHandle(dc);
  if (!state.overlay || target == nullptr) return 0;
  GWatermarkOverlay& o = *state.overlay;
  const int32_t width = target->GetDeviceCaps(Gdi::kHorzRes), height = target->GetDeviceCaps(Gdi::kVertRes);
  const int32_t angle = WatermarkAngle(o.angleMode > 4 ? 0 : o.angleMode, o.angle, width, height);
  LogFontW font = o.font;
  // GDI counts rotation in tenths of a degree, and in the compatible graphics mode both fields
  // should agree.
  font.escapement = font.orientation = angle * 10;
  // A negative height asks for character height without internal leading. 90 points at 600 dpi
  // give -750.
  font.height = -MulDiv(o.points, target->GetDeviceCaps(Gdi::kLogPixelsY), 72);

  const int32_t extra = target->GetTextCharacterExtra();
  const int32_t mapMode = target->GetMapMode();
  const uint32_t colour = target->GetTextColor();
  const int32_t background = target->GetBkMode();
  // One logical unit is now one pixel, so the font height and text extent are in the same unit as
  // the page size.
  target->SetMapMode(Gdi::kMmText);
  const uint64_t created = target->CreateFontIndirect(font);
  const uint64_t previous = target->SelectFont(created);
  target->SetTextColor(o.colour);
  target->SetBkMode(Gdi::kTransparent);
  // Extra spacing would widen the measured extent, so it is cleared before measuring.
  target->SetTextCharacterExtra(0);

  int32_t textWidth = 0, textHeight = 0;
  // The new font must already be selected here, as the extent is that of the current font.
  target->GetTextExtent(o.text, &textWidth, &textHeight);
  WatermarkOrigin(angle, textWidth, textHeight, width, height, &o.x, &o.y);
  target->SaveDC();
  target->IntersectClipRect(0, 0, width, height);
  // The flag 1 opens the bracket and 0 closes it below; the text output has to stay between the
  // two escapes.
  const auto begin = JobInfo::BracketPayload(JobEscape::kWatermarkMarker, 1, o.colour);
  target->ExtEscape(JobEscape::kWatermark, begin, {});
  target->ExtTextOut(o.x, o.y, 0, o.text);
  target->SelectFont(previous);
  target->DeleteFont(created);
  target->SetTextColor(colour);
  target->SetMapMode(mapMode);
  target->SetTextCharacterExtra(extra);
  target->SetBkMode(background);
  const auto end = JobInfo::BracketPayload(JobEscape::kWatermarkMarker, 0, o.colour);
  target->ExtEscape(JobEscape::kWatermark, end, {});
  target->RestoreDC(-1);
  return 1;
}

// ---- default list -----------------------------------------------------------------------

void GUIDriver::BuildDefaultWatermarks() {
  GAttributeComposite* settings = CurrentJobSettings();
  GAttributeComposite* list = Group(Group(settings, E::StorageGroup), E::WatermarkList);
  // A list with any entry is left alone, so existing watermarks are neither replaced nor doubled.
  if (list == nullptr || list->Count() != 0) return;
  void* module = OpenModule(GModuleArea::kDriver, Utf16ToUtf8(GetModelString()));
  const VersionResource version = ModuleVersionResource(module);
  const int32_t codePage = version.translations.empty() ? -1 : version.translations.front().second;
  const DefaultWatermarkFace face = DefaultWatermarkFaceFor(codePage);
  const int16_t grey = Value(settings, E::GreyWatermarkDefault, 224);
  // The stored index comes from the table and is not the list position: the third entry has index
  // 3 and the fourth index 2.
  for (const DefaultWatermark& mark : kDefaultWatermarks) {
    std::u16string text = module != nullptr ? LoadResourceString(module, mark.textId, 80) : std::u16string();
    // The built-in text stands in when the module did not open or has no such string.
    if (text.empty()) text = mark.text;
    const std::u16string size = module != nullptr ? LoadResourceString(module, mark.sizeId, 16) : std::u16string();
    // A size text that is no number gives 100; without one the library's own.
    int32_t points = size.empty() ? mark.points : 0;
    for (char16_t c : size) {
      // Reading stops at the first character that is no digit, so "90 pt" gives 90. The limit ends
      // long digit strings before the integer can overflow.
      if (c < u'0' || c > u'9' || points > 10000) break;
      points = points * 10 + (c - u'0');
    }
    if (points == 0) points = 100;
    auto* entry = new GAttributeComposite(E::WatermarkEntry);
    // The empty name makes LoadWatermarkOverlay treat this entry as no watermark, while its
    // display text is still stored.
    entry->Insert(new GStringAttribute(mark.index == 0 ? std::string() : ToNarrow(text), E::WmName));
    entry->Insert(new GStringAttribute(ToNarrow(text), E::WmText));
    entry->Insert(new GStringAttribute(ToNarrow(face.face), E::WmFace));
    entry->Insert(new GValueAttribute(static_cast<int16_t>(face.charSet), E::WmCharSet));
    entry->Insert(new GValueAttribute(mark.bold ? 1 : 0, E::WmStyle));
    entry->Insert(new GValueAttribute(0, E::Wm389));
    entry->Insert(new GValueAttribute(static_cast<int16_t>(points), E::WmPoints));
    entry->Insert(new GValueAttribute(0, E::WmWidth));
    // Mode 1 follows the page diagonal, so the zero angle stored next is not used.
    entry->Insert(new GValueAttribute(1, E::WmAngleMode));
    entry->Insert(new GValueAttribute(0, E::WmAngle));
    entry->Insert(new GValueAttribute(0, E::Wm396));
    entry->Insert(new GValueAttribute(0, E::Wm397));
    // One value serves as three switches and the level. With 224 all three count as on, which
    // WatermarkColour turns into plain grey at 224.
    for (int32_t id : {E::WmRed, E::WmGreen, E::WmBlue, E::WmLevel}) entry->Insert(new GValueAttribute(grey, id));
    entry->Insert(new GValueAttribute(mark.index, E::WmIndex));
    list->Insert(entry);
  }
  CloseModule(module);
}
