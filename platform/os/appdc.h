// Application device-context stand-in: the GDI side of a print job as the
// printing application's process sees it. The interface library draws its
// overlays and sends its private escapes through this interface; a device
// context is named by a handle, as GDI names it, and the host that owns the
// context (an application, a test) registers it under that handle.
//
// GRecordingDc is the stand-in the hosts use: it keeps the drawing state GDI
// would keep (saved states, font, colours, modes), logs every call in order
// and hands escapes to the driver host (the graphics library's escape entry),
// so that what crosses between the libraries is visible byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

using DcHandle = uint64_t;

// LOGFONTW, with the field order and sizes of its system counterpart.
struct LogFontW {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  char16_t faceName[32] = {};
};
static_assert(sizeof(LogFontW) == 92);

namespace Gdi {
// GetDeviceCaps indexes.
inline constexpr int32_t kHorzRes = 8, kVertRes = 10, kLogPixelsX = 88, kLogPixelsY = 90;
inline constexpr int32_t kGmCompatible = 1, kGmAdvanced = 2;
inline constexpr int32_t kMmText = 1;
inline constexpr int32_t kTaLeft = 0;
inline constexpr int32_t kTransparent = 1, kOpaque = 2;
inline constexpr uint8_t kOutTtPrecis = 4;
inline constexpr int32_t kFwBold = 700;
}  // namespace Gdi

class GAppDc {
 public:
  virtual ~GAppDc() = default;
  // ExtEscape: > 0 done, 0 not supported, < 0 failure.
  virtual int32_t ExtEscape(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) = 0;
  virtual int32_t GetDeviceCaps(int32_t index) = 0;
  // Saved-state number (> 0), or 0 on failure; RestoreDC takes -1 for the last.
  virtual int32_t SaveDC() = 0;
  virtual int32_t RestoreDC(int32_t saved) = 0;
  virtual int32_t SetGraphicsMode(int32_t mode) = 0;
  virtual int32_t SetViewportOrg(int32_t x, int32_t y) = 0;
  virtual int32_t SetWindowOrg(int32_t x, int32_t y) = 0;
  virtual uint32_t SetTextAlign(uint32_t align) = 0;
  virtual int32_t GetTextCharacterExtra() = 0;
  virtual int32_t SetTextCharacterExtra(int32_t extra) = 0;
  virtual int32_t GetMapMode() = 0;
  virtual int32_t SetMapMode(int32_t mode) = 0;
  virtual uint32_t GetTextColor() = 0;
  virtual uint32_t SetTextColor(uint32_t colour) = 0;
  virtual int32_t GetBkMode() = 0;
  virtual int32_t SetBkMode(int32_t mode) = 0;
  // Font objects: 0 is no font. SelectFont answers the font it replaced.
  virtual uint64_t CreateFontIndirect(const LogFontW& font) = 0;
  virtual uint64_t SelectFont(uint64_t font) = 0;
  virtual int32_t DeleteFont(uint64_t font) = 0;
  virtual int32_t GetTextExtent(std::u16string_view text, int32_t* width, int32_t* height) = 0;
  virtual int32_t IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual int32_t ExtTextOut(int32_t x, int32_t y, uint32_t options, std::u16string_view text) = 0;
};

// The context behind a handle, or null. Registration does not transfer
// ownership; a context unregisters itself before it goes.
DcHandle RegisterAppDc(GAppDc* dc);
void UnregisterAppDc(DcHandle handle);
GAppDc* AppDcFromHandle(DcHandle handle);

// One logged call: its name, its numeric arguments, its text or bytes.
struct GdiCall {
  std::string name;
  std::vector<int64_t> args;
  std::u16string text;
  std::vector<uint8_t> data;
};

class GRecordingDc : public GAppDc {
 public:
  // The driver host's escape entry: answers as ExtEscape does.
  using EscapeHandler = std::function<int32_t(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out)>;

  // A page of width x height device units at `dpi`.
  GRecordingDc(int32_t width, int32_t height, int32_t dpi);
  ~GRecordingDc() override;
  GRecordingDc(const GRecordingDc&) = delete;
  GRecordingDc& operator=(const GRecordingDc&) = delete;

  DcHandle Handle() const { return handle_; }
  void SetEscapeHandler(EscapeHandler handler) { escape_ = std::move(handler); }
  // SaveDC fails from now on (a context that cannot keep state).
  void FailSaves(bool fail) { failSaves_ = fail; }
  const std::vector<GdiCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Fonts created and not deleted: a leak check for callers.
  size_t LiveFonts() const;
  // The font a handle names (for checks); null when unknown.
  const LogFontW* Font(uint64_t font) const;
  // The font selected now (0: none).
  uint64_t SelectedFont() const { return state_.font; }

  int32_t ExtEscape(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override;
  int32_t GetDeviceCaps(int32_t index) override;
  int32_t SaveDC() override;
  int32_t RestoreDC(int32_t saved) override;
  int32_t SetGraphicsMode(int32_t mode) override;
  int32_t SetViewportOrg(int32_t x, int32_t y) override;
  int32_t SetWindowOrg(int32_t x, int32_t y) override;
  uint32_t SetTextAlign(uint32_t align) override;
  int32_t GetTextCharacterExtra() override;
  int32_t SetTextCharacterExtra(int32_t extra) override;
  int32_t GetMapMode() override;
  int32_t SetMapMode(int32_t mode) override;
  uint32_t GetTextColor() override;
  uint32_t SetTextColor(uint32_t colour) override;
  int32_t GetBkMode() override;
  int32_t SetBkMode(int32_t mode) override;
  uint64_t CreateFontIndirect(const LogFontW& font) override;
  uint64_t SelectFont(uint64_t font) override;
  int32_t DeleteFont(uint64_t font) override;
  // Every character advances half the font's height (its width when set);
  // the extent's height is the font's height.
  int32_t GetTextExtent(std::u16string_view text, int32_t* width, int32_t* height) override;
  int32_t IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  int32_t ExtTextOut(int32_t x, int32_t y, uint32_t options, std::u16string_view text) override;

 private:
  struct State {
    int32_t graphicsMode = Gdi::kGmCompatible;
    int32_t viewportX = 0, viewportY = 0, windowX = 0, windowY = 0;
    uint32_t textAlign = 0;
    int32_t charExtra = 0;
    int32_t mapMode = Gdi::kMmText;
    uint32_t textColour = 0;
    int32_t bkMode = Gdi::kOpaque;
    uint64_t font = 0;
  };
  void Log(std::string name, std::vector<int64_t> args = {}, std::u16string text = {}, std::vector<uint8_t> data = {});

  DcHandle handle_ = 0;
  int32_t width_, height_, dpi_;
  bool failSaves_ = false;
  EscapeHandler escape_;
  State state_;
  std::vector<State> saved_;
  std::vector<std::pair<uint64_t, LogFontW>> fonts_;
  uint64_t nextFont_ = 1;
  std::vector<GdiCall> calls_;
};
