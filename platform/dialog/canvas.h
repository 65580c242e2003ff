// Drawing in the headless window system: every window has a canvas that
// records what is drawn on it (fills, lines, text, focus rectangles, images),
// and a dialog can be rasterised, with its controls where its template puts
// them and what owner-drawn controls drew on their own canvases, into an RGB
// image that can be written as PNG for a person to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog/window.h"

using Colour = uint32_t;  // 0xRRGGBB
// In image pixels: a pixel that leaves what lies below it.
inline constexpr Colour kTransparent = 0xFF000000;

namespace SysColour {
inline constexpr Colour kButtonFace = 0xF0F0F0, kHighlight = 0xFFFFFF, kShadow = 0xA0A0A0, kDarkShadow = 0x696969,
                        kWindow = 0xFFFFFF, kText = 0x000000, kGrayText = 0x6D6D6D, kBlack = 0x000000;
}  // namespace SysColour

struct DrawOp {
  enum class Kind : uint8_t { kFill, kLine, kText, kFocus, kImage };
  Kind kind = Kind::kFill;
  Rect rect;  // fill, focus, image: the area; line: from (left, top) to (right, bottom); text: origin
  Colour colour = 0;
  std::u16string text;
  int32_t imageWidth = 0;
  std::vector<Colour> pixels;  // kImage: row-major, imageWidth wide
};

class GCanvas {
 public:
  void Fill(const Rect& rect, Colour colour);
  void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour colour);
  // Text with its top-left corner at (x, y) in the default GUI font.
  void Text(int32_t x, int32_t y, const std::u16string& text, Colour colour);
  void FocusRect(const Rect& rect);
  void Image(int32_t x, int32_t y, int32_t width, int32_t height, std::vector<Colour> pixels);
  void Clear() { ops_.clear(); }
  const std::vector<DrawOp>& Ops() const { return ops_; }

 private:
  std::vector<DrawOp> ops_;
};

// Bitmap resources. A module that carries bitmaps exports a table under the
// name "PrnBitmapTable": entries of an id, a width, a height and row-major
// 0xRRGGBB pixels, ended by an entry with null pixels.
struct PrnBitmapEntry {
  uint32_t id;
  int32_t width;
  int32_t height;
  const uint32_t* pixels;
};
inline constexpr const char* kBitmapTableExport = "PrnBitmapTable";
inline constexpr int32_t kMaxBitmapSide = 4096;

struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Colour> pixels;
  Colour At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// The bitmap of `id` in a table or a loaded module; false when absent or of
// an unusable size.
bool FindTableBitmap(const PrnBitmapEntry* table, uint32_t id, Bitmap* bitmap);
bool LoadModuleBitmap(void* module, uint32_t id, Bitmap* bitmap);
// Gives the area connected to (0, 0) that has that pixel's colour the colour `fill`.
void FloodFillFromCorner(Bitmap* bitmap, Colour fill);

// The canvas of a window (its client coordinates); null for no window.
GCanvas* WindowCanvas(WindowHandle window);

// WM_DRAWITEM record for owner-drawn controls.
struct DrawItemInfo {
  uint32_t controlType = 0;
  uint32_t controlId = 0;
  WindowHandle item = 0;
  GCanvas* canvas = nullptr;
  Rect rect;  // the control's client area
};

// Clears an owner-drawn control and has its dialog draw it again (WM_DRAWITEM
// with the control's id and client area); nothing for a window without a canvas.
void RedrawOwnerDrawn(WindowHandle dialog, WindowHandle control, uint32_t id);

class GImage {
 public:
  GImage(int32_t width, int32_t height, Colour background);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  Colour At(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void Set(int32_t x, int32_t y, Colour c);
  // Replays the ops at an offset, clipped to `clip` (image coordinates).
  void Draw(const std::vector<DrawOp>& ops, int32_t dx, int32_t dy, const Rect& clip);
  // 8-bit RGB PNG; false when the file cannot be written.
  bool WritePng(const std::string& path) const;
  std::vector<uint8_t> EncodePng() const;

 private:
  void Blend(int32_t x, int32_t y, Colour c, uint8_t alpha, const Rect& clip);
  void DrawText(const DrawOp& op, int32_t dx, int32_t dy, const Rect& clip);

  int32_t width_;
  int32_t height_;
  std::vector<Colour> pixels_;
};

// The controls of a dialog whose texts do not fit where the model draws them,
// in its own text metrics: a caption (every item of a combo box) wider than
// the room beside its frame, box or arrow, a line break in a single-line
// control, more wrapped lines than a multi-line control is high. One line
// each, "<id> \"<text>\" <what>"; empty when everything fits.
std::vector<std::string> TextsThatDoNotFit(WindowHandle dialog);

// Sends WM_DRAWITEM for every owner-drawn control, then rasterises the
// dialog: background, standard controls drawn by the model, owner-drawn ones
// from their canvases.
GImage RenderDialog(WindowHandle dialog);
