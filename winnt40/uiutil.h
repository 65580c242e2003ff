// Process-wide services of the user interface: the library's instance and the
// counted resource module, message boxes that read right to left for Hebrew
// and Arabic resources, string loading, display string ids of option codes,
// and the paper and font helpers the pages use.
//
// The module state is one set per process and unlocked: it is used from the
// threads that show the sheets and notices, one at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dialog/window.h"

class GUISession;

// ---- modules ----
void SetUIInstance(void* module);
void* GetUIInstance();
void* GetResourceModule();
// Counted: only the first call loads. A failed load is not counted, so a
// later call tries again instead of reporting a module it does not have.
int32_t LoadResourceModule(const std::u16string& path);
int32_t ReleaseResourceModule();
int32_t ResourceModuleLoadCount();

// ---- version translation ----
// A module's version translations: its optional export "PrnVersionTranslation",
// a count followed by that many entries (language id in the low, code page in
// the high 16 bits).
inline constexpr const char* kVersionTranslationExport = "PrnVersionTranslation";
class GFileVersionInfo {
 public:
  explicit GFileVersionInfo(void* module);
  // (language id, code page) of the current translation; 0 and 0 without one.
  void Translation(uint16_t* language, uint16_t* codePage) const;
  uint32_t Count() const { return count_; }

 private:
  const uint32_t* table_ = nullptr;
  uint32_t count_ = 0;
  uint32_t current_ = 0;
};

// ---- messages and strings ----
inline constexpr uint32_t kMbRightToLeft = 0x180000;  // MB_RIGHT | MB_RTLREADING
// Whether a translation (language low, code page high) is Hebrew or Arabic.
bool IsRightToLeftTranslation(uint32_t translation);
int32_t UIMessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption, uint32_t style);
// The text of the id from the resource module, else from the library's own
// table; at most 256 characters. The length, 0 (and empty) when missing.
int32_t LoadUIString(uint32_t id, std::u16string* text);
// The text LoadUIString gives, or `fallback` when the id has none.
std::u16string UIString(uint32_t id, std::u16string_view fallback = {});
std::string UIStringUtf8(uint32_t id);
// A tab's label: the text cut to the 19 characters a tab's 20-character
// buffer holds.
std::u16string UITabLabel(uint32_t id);
// The library's own strings.
bool LoadLibraryString(uint32_t id, std::u16string* text);
// Sets the text only when it differs, so unchanged texts do not flicker.
void UpdateDlgItemText(WindowHandle dialog, int32_t id, const std::u16string& text);
// Today's local date as the printer's update status keeps it, "MM/ DD/ YYYY";
// empty when the OS services cannot tell.
std::u16string StatusDateText();

// ---- bitmaps on owner-drawn controls (ids of the resource module) ----
// (0, 0, width, height); empty when the bitmap cannot be loaded.
void GetBitmapSize(uint16_t bitmapId, Rect* rect);
// Placement 0 centres both ways, 1 vertically (x = 0), 2 horizontally
// (y = 0), other values draw at (0, 0). Kind 1 masked, 2 transparent, other plain.
void DrawDialogBitmap(WindowHandle window, uint16_t bitmapId, uint16_t maskId, int32_t placement, int32_t kind);
void DrawPlainBitmap(WindowHandle window, int32_t x, int32_t y, uint16_t bitmapId);
// The bitmap's background (the area of its top-left pixel's colour connected
// to that pixel) takes the button-face colour.
void DrawMaskedBitmap(WindowHandle window, int32_t x, int32_t y, uint16_t bitmapId);
// Mask pixels that are set keep the window content. Without a mask id the
// mask is the bitmap's background and every pixel of the colour 0x008080.
void DrawTransparentBitmap(WindowHandle window, int32_t x, int32_t y, uint16_t bitmapId, uint16_t maskId);
void FillButtonFace(WindowHandle window, const Rect& rect);

// ---- display string ids of option codes (0xFFFF for unknown codes) ----
inline constexpr uint16_t kNoStringId = 0xFFFF;
uint16_t BookletStringId(int32_t code);
uint16_t PageOrderStringId(int32_t code);
uint16_t HalftoneStringId(int32_t code);
uint16_t MediaCategoryStringId(int32_t code);
uint16_t LookupOptionStringId(int32_t code, GUISession* session);

// ---- paper and font helpers ----
int32_t IsEnvelopePaper(uint16_t code);
// A custom paper id becomes the model paper whose display name equals the
// custom paper's name (the last match wins); other ids stay.
void ResolveCustomPaperId(int32_t* paperId, GUISession* session);
// An older format's paper code becomes the media key of the custom paper of
// the matching name, or 0.
void ResolveLegacyPaperName(int32_t* record, GUISession* session);
int32_t IsFormTrayDatabaseDefault(GUISession* session);
// Whether the character lies in a segment of a TrueType format-4 character
// map given from its language field on (big-endian, as stored). The segment
// count is checked against the bytes present; a table too short for it
// answers 0.
int32_t IsCharInCmap(uint16_t c, std::span<const uint8_t> table);
