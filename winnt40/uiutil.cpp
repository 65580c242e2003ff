#include "winnt40/uiutil.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/osfwin32.h"
#include "core/resourcemap.h"
#include "platform/dialog/canvas.h"
#include "platform/os/module.h"
#include "platform/os/resources.h"
#include "settings/customsize.h"
#include "settings/formtray.h"
#include "winnt40/uisession.h"

namespace {

struct ModuleState {
  void* instance = nullptr;
  void* resources = nullptr;
  int16_t loads = 0;
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

constexpr size_t kMaxUIString = 256;
constexpr int32_t kFormTrayDatabase = 510;

// The library's own string table.
constexpr PrnStringEntry kLibraryStrings[] = {
    {11032, "Off"},
    {11033, "Letter (Left Binding)"},
    {11034, "11x17 (Left Binding)"},
    {11035, "A4 (Left Binding)"},
    {11036, "A3 (Left Binding)"},
    {11037, "Letter (Right Binding)"},
    {11038, "11x17 (Right Binding)"},
    {11039, "A4 (Right Binding)"},
    {11040, "A3 (Right Binding)"},
    {13524, "Legal (Left Binding)"},
    {13525, "Legal (Right Binding)"},
    {11047, "Right, then Down"},
    {11048, "Down, then Right"},
    {11049, "Left, then Down"},
    {11050, "Down, then Left"},
    {11150, "(None)"},
    {0, nullptr},
};

struct LegacyPaper {
  int32_t code;
  const char* name;
};
constexpr LegacyPaper kLegacyPapers[] = {
    {41, "Double Post Card"}, {42, "Executive (JIS)"},  {43, "16K"},
    {44, "8K"},               {51, "A6"},               {56, "B5 (ISO)"},
    {58, "8.5x13"},           {62, "Super B"},          {65, "A3+"},
    {66, "A3 Nobi"},          {68, "12x18 (Custom)"},   {69, "Japanese Postcard "},
    {70, "Double Japan Postcard Rotated "},             {71, "Double Postcard (JIS)"},
};

uint16_t Be16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

}  // namespace

void SetUIInstance(void* module) { State().instance = module; }
void* GetUIInstance() { return State().instance; }
void* GetResourceModule() { return State().resources; }
int32_t ResourceModuleLoadCount() { return State().loads; }

int32_t LoadResourceModule(const std::u16string& path) {
  ModuleState& s = State();
  if (s.loads > 0) {
    ++s.loads;
    return 1;
  }
  // Modules load from the driver's module directory only: the path's file
  // name names the module there.
  std::string name = Utf16ToUtf8(path);
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  s.resources = OpenModule(GModuleArea::kDriver, name);
  if (s.resources == nullptr) return 0;
  s.loads = 1;
  return 1;
}

int32_t ReleaseResourceModule() {
  ModuleState& s = State();
  if (s.loads <= 0) return 0;
  if (--s.loads > 0 || s.resources == nullptr) return 0;
  CloseModule(s.resources);
  s.resources = nullptr;
  return 1;
}

GFileVersionInfo::GFileVersionInfo(void* module) {
  const auto* table = module != nullptr ? static_cast<const uint32_t*>(FindModuleExport(module, kVersionTranslationExport))
                                        : nullptr;
  if (table == nullptr || table[0] == 0) return;
  table_ = table + 1;
  count_ = table[0];
}

void GFileVersionInfo::Translation(uint16_t* language, uint16_t* codePage) const {
  const uint32_t t = count_ > 0 ? table_[current_] : 0;
  *language = static_cast<uint16_t>(t & 0xFFFF);
  *codePage = static_cast<uint16_t>(t >> 16);
}

bool IsRightToLeftTranslation(uint32_t translation) {
  return translation > 0x4E6FFFFu && translation < 0x4E90000u;
}

int32_t UIMessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption, uint32_t style) {
  GFileVersionInfo info(GetResourceModule());
  uint16_t language = 0;
  uint16_t codePage = 0;
  info.Translation(&language, &codePage);
  if (IsRightToLeftTranslation(language | (static_cast<uint32_t>(codePage) << 16))) style |= kMbRightToLeft;
  return MessageBoxW(owner, text, caption, style);
}

bool LoadLibraryString(uint32_t id, std::u16string* text) { return FindTableString(kLibraryStrings, id, text); }

int32_t LoadUIString(uint32_t id, std::u16string* text) {
  text->clear();
  void* module = GetResourceModule();
  if (!(module != nullptr && LoadModuleString(module, id, text)) && !LoadLibraryString(id, text)) text->clear();
  if (text->size() > kMaxUIString - 1) text->resize(kMaxUIString - 1);
  return static_cast<int32_t>(text->size());
}

std::u16string UIString(uint32_t id, std::u16string_view fallback) {
  std::u16string text;
  if (LoadUIString(id, &text) <= 0) text = fallback;
  return text;
}

std::string UIStringUtf8(uint32_t id) { return Utf16ToUtf8(UIString(id)); }

std::u16string UITabLabel(uint32_t id) { return UIString(id).substr(0, 19); }

void UpdateDlgItemText(WindowHandle dialog, int32_t id, const std::u16string& text) {
  const WindowHandle control = GetDlgItem(dialog, id);
  if (control == 0) return;
  if (WindowText(control) != text) SetWindowTextW(control, text);
}

void GetBitmapSize(uint16_t bitmapId, Rect* rect) {
  Bitmap bitmap;
  *rect = LoadModuleBitmap(GetResourceModule(), bitmapId, &bitmap) ? Rect{0, 0, bitmap.width, bitmap.height} : Rect{};
}

void DrawDialogBitmap(WindowHandle window, uint16_t bitmapId, uint16_t maskId, int32_t placement, int32_t kind) {
  Rect client;
  Rect size;
  if (!GetClientRect(window, &client)) return;
  GetBitmapSize(bitmapId, &size);
  const int32_t cx = (client.Width() - size.Width()) / 2;
  const int32_t cy = (client.Height() - size.Height()) / 2;
  int32_t x = 0;
  int32_t y = 0;
  if (placement == 0 || placement == 2) x = cx;
  if (placement == 0 || placement == 1) y = cy;
  if (kind == 1)
    DrawMaskedBitmap(window, x, y, bitmapId);
  else if (kind == 2)
    DrawTransparentBitmap(window, x, y, bitmapId, maskId);
  else
    DrawPlainBitmap(window, x, y, bitmapId);
}

void DrawPlainBitmap(WindowHandle window, int32_t x, int32_t y, uint16_t bitmapId) {
  Bitmap bitmap;
  GCanvas* canvas = WindowCanvas(window);
  if (canvas == nullptr || !LoadModuleBitmap(GetResourceModule(), bitmapId, &bitmap)) return;
  canvas->Image(x, y, bitmap.width, bitmap.height, std::move(bitmap.pixels));
}

void DrawMaskedBitmap(WindowHandle window, int32_t x, int32_t y, uint16_t bitmapId) {
  Bitmap bitmap;
  GCanvas* canvas = WindowCanvas(window);
  Rect client;
  if (canvas == nullptr || !GetClientRect(window, &client) || !LoadModuleBitmap(GetResourceModule(), bitmapId, &bitmap))
    return;
  FloodFillFromCorner(&bitmap, SysColour::kButtonFace);
  canvas->Fill(client, SysColour::kButtonFace);
  canvas->Image(x, y, bitmap.width, bitmap.height, std::move(bitmap.pixels));
}

void DrawTransparentBitmap(WindowHandle window, int32_t x, int32_t y, uint16_t bitmapId, uint16_t maskId) {
  constexpr Colour kMaskColour = 0x008080;
  constexpr Colour kMaskSet = 0xFFFFFF;
  Bitmap bitmap;
  GCanvas* canvas = WindowCanvas(window);
  if (canvas == nullptr || !LoadModuleBitmap(GetResourceModule(), bitmapId, &bitmap)) return;
  std::vector<bool> transparent(bitmap.pixels.size());
  if (maskId != 0) {
    Bitmap mask;
    if (!LoadModuleBitmap(GetResourceModule(), maskId, &mask) || mask.width != bitmap.width ||
        mask.height != bitmap.height)
      return;
    for (size_t i = 0; i < mask.pixels.size(); ++i) transparent[i] = mask.pixels[i] == kMaskSet;
  } else {
    Bitmap copy = bitmap;
    FloodFillFromCorner(&copy, kMaskColour);
    for (size_t i = 0; i < copy.pixels.size(); ++i) transparent[i] = copy.pixels[i] == kMaskColour;
  }
  for (size_t i = 0; i < bitmap.pixels.size(); ++i)
    if (transparent[i]) bitmap.pixels[i] = kTransparent;
  canvas->Image(x, y, bitmap.width, bitmap.height, std::move(bitmap.pixels));
}

void FillButtonFace(WindowHandle window, const Rect& rect) {
  if (GCanvas* canvas = WindowCanvas(window)) canvas->Fill(rect, SysColour::kButtonFace);
}

uint16_t BookletStringId(int32_t code) {
  if (code >= 0 && code <= 8) return static_cast<uint16_t>(11032 + code);
  switch (code) {
    case 9: return 13524;
    case 10: return 13525;
    case 11: return 13625;
    case 12: return 13626;
    case 13: return 13623;
    case 14: return 13624;
    default: return kNoStringId;
  }
}

uint16_t PageOrderStringId(int32_t code) {
  return code >= 0 && code <= 3 ? static_cast<uint16_t>(11047 + code) : kNoStringId;
}

uint16_t HalftoneStringId(int32_t code) {
  return code >= 7 && code <= 12 ? static_cast<uint16_t>(13000 + code - 7) : kNoStringId;
}

uint16_t MediaCategoryStringId(int32_t code) {
  switch (code) {
    case 0: return 11150;
    case 2: return 11155;
    case 3: return 11159;
    case 4: return 11158;
    case 5: return 11157;
    default: return kNoStringId;
  }
}

uint16_t LookupOptionStringId(int32_t code, GUISession* session) {
  uint16_t id = kNoStringId;
  ForEachChildOf(session != nullptr ? session->SourceMapping() : nullptr, [&](MPersistentComponent* child) {
    auto* entry = dynamic_cast<GResourceMapping*>(child);
    if (entry != nullptr && entry->GetInternalCode() == code) id = static_cast<uint16_t>(entry->GetStringId());
    return id == kNoStringId;
  });
  return id;
}

int32_t IsEnvelopePaper(uint16_t code) {
  return (code >= 8 && code <= 16) || code == 50 || code == 52 || code == 59 || code == 60 || code == 73 ? 1 : 0;
}

void ResolveCustomPaperId(int32_t* paperId, GUISession* session) {
  if (*paperId <= 0x3FFF || session == nullptr) return;
  GCustomMediaSize* custom = session->FindCustomPaperByKey(*paperId);
  if (custom == nullptr) return;
  int32_t resolved = *paperId;
  ForEachChildOf(session->PaperMapping(), [&](MPersistentComponent* child) {
    auto* entry = dynamic_cast<GResourceMapping*>(child);
    if (entry == nullptr || entry->GetExternalCode() != 0) return true;
    std::u16string name;
    LoadUIString(static_cast<uint32_t>(entry->GetStringId()), &name);
    if (Utf16ToUtf8(name) == custom->Name()) resolved = entry->GetInternalCode();
    return true;
  });
  *paperId = resolved;
}

void ResolveLegacyPaperName(int32_t* record, GUISession* session) {
  const auto* legacy = std::find_if(std::begin(kLegacyPapers), std::end(kLegacyPapers),
                                    [&](const LegacyPaper& p) { return p.code == *record; });
  GCustomMediaSize* custom = nullptr;
  if (legacy != std::end(kLegacyPapers) && session != nullptr) custom = session->FindCustomPaperByName(legacy->name);
  *record = custom != nullptr ? static_cast<uint16_t>(custom->GetMediaKey()) : 0;
}

int32_t IsFormTrayDatabaseDefault(GUISession* session) {
  auto* database = dynamic_cast<GFormToTrayDatabase*>(session->DocumentAccessor().FindTyped(kFormTrayDatabase, 1012));
  return database == nullptr || !database->HasNonDefaultAssignment() ? 1 : 0;
}

int32_t IsCharInCmap(uint16_t c, std::span<const uint8_t> table) {
  // language, segment count x 2, search range, entry selector, range shift,
  // end codes, reserved word, start codes.
  constexpr size_t kHeader = 10;
  if (table.size() < kHeader) return 0;
  const size_t segments = Be16(table, 2) / 2;
  if (table.size() < kHeader + segments * 4 + 2) return 0;
  // A linear walk answers what the binary search of a well-formed table
  // answers, and no search field of a damaged table can lead it astray.
  for (size_t i = 0; i < segments; ++i) {
    const uint16_t end = Be16(table, kHeader + i * 2);
    if (end < c) continue;
    const uint16_t start = Be16(table, kHeader + segments * 2 + 2 + i * 2);
    return start <= c ? 1 : 0;
  }
  return 0;
}

std::u16string StatusDateText() {
  GOSFactory* factory = GetOSFactory();
  GLocalTime local, shifted;
  int32_t bias = 0;
  if (factory == nullptr || factory->GetLocalTimes(&local, &shifted, &bias) == 0) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%2.2d%s%2.2d%s%4.4d", local.month, "/ ", local.day, "/ ", local.year);
  return Utf8ToUtf16(text);
}
