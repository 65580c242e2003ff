// Rasterising the headless window system's drawings. Text is drawn with
// FreeType from the DejaVu Sans font; without that font text is left out and
// everything else is still drawn. PNG files are written with zlib.
#include "platform/dialog/canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/base/utf.h"
#include "platform/os/module.h"

namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Passed to FT_Set_Pixel_Sizes with a width of 0, which FreeType takes as "same as the height".
constexpr int32_t kFontPixels = 11;
constexpr Colour kSelection = 0x0078D7;

// One FreeType face for the process, made on first use.
class Font {
 public:
  // The local static is constructed once, even with concurrent first callers. The face has a
  // single glyph slot that each load overwrites, so a glyph must be used up before the next one is
  // loaded.
  static Font& Get() {
    static Font font;
    return font;
  }
  // Null when FreeType, the font file or the pixel size failed; DrawText tests for that and draws
  // nothing.
  FT_Face Face() const { return face_; }

 private:
  Font() {
    if (FT_Init_FreeType(&library_) != 0) return;
    // A face whose size cannot be set is dropped by nulling the pointer; FreeType still owns it
    // and releases it together with the library.
    if (FT_New_Face(library_, kFontPath, 0, &face_) != 0 || FT_Set_Pixel_Sizes(face_, 0, kFontPixels) != 0) face_ = nullptr;
  }
  ~Font() {
    // The face goes before the library, because FT_Done_FreeType destroys the faces that are still
    // open and the handle would then dangle.
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Rectangles that do not overlap give an inverted result rather than an empty one: columns 0 to 5
// and 8 to 10 yield left 8, right 5. Loops running from left while below right then do nothing,
// but Width() of such a result is not usable.
Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Right and bottom are exclusive while Line includes both its ends, hence the "- 1": a rectangle
// 10 wide from 0 ends at pixel 9. The bottom and right edges are drawn last, so the top-right and
// bottom-left corners take the bottomRight colour.
void Frame(GCanvas& c, const Rect& r, Colour topLeft, Colour bottomRight) {
  c.Line(r.left, r.top, r.right - 1, r.top, topLeft);
  c.Line(r.left, r.top, r.left, r.bottom - 1, topLeft);
  c.Line(r.left, r.bottom - 1, r.right - 1, r.bottom - 1, bottomRight);
  c.Line(r.right - 1, r.top, r.right - 1, r.bottom - 1, bottomRight);
}

// The fill comes first and the two nested frames cover its outer two pixels, so content has to
// start at least 2 pixels in.
void Sunken(GCanvas& c, const Rect& r, Colour inside) {
  c.Fill(r, inside);
  Frame(c, r, SysColour::kShadow, SysColour::kHighlight);
  Frame(c, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, SysColour::kDarkShadow, SysColour::kButtonFace);
}

int32_t TextTop(const Rect& r) { return r.top + (r.Height() - kGuiFontLineHeight) / 2; }

// A control's caption as shown: "&" marks the next character as the
// keyboard mnemonic (underlined), "&&" is an ampersand.
struct Caption {
  std::u16string text;
  // Index into `text`, that is, after the ampersands are removed; -1 when no character is marked.
  int32_t mnemonic = -1;
};
// "&Save && E&xit" becomes "Save & Exit" with mnemonic 0: the first mark wins, and later ones are
// removed without being recorded. An ampersand at the very end has nothing to mark and stays in
// the text.
Caption Shown(const std::u16string& raw) {
  Caption caption;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == u'&' && i + 1 < raw.size()) {
      ++i;
      if (raw[i] != u'&' && caption.mnemonic < 0) caption.mnemonic = static_cast<int32_t>(caption.text.size());
    }
    caption.text.push_back(raw[i]);
  }
  return caption;
}
// Measured on the stripped text, since ampersands that are not shown take no room.
int32_t CaptionWidth(const std::u16string& raw) { return GuiTextWidth(Shown(raw).text); }
void DrawCaption(GCanvas& c, int32_t x, int32_t y, const std::u16string& raw, Colour colour) {
  const Caption caption = Shown(raw);
  c.Text(x, y, caption.text, colour);
  if (caption.mnemonic < 0) return;
  const auto at = static_cast<size_t>(caption.mnemonic);
  // The underline starts where the text before the mnemonic ends and is as wide as that one
  // character; the 1 taken off the right end is there because Line draws its last pixel too.
  const int32_t left = x + GuiTextWidth(caption.text.substr(0, at));
  const int32_t right = left + GuiTextWidth(caption.text.substr(at, 1)) - 1;
  c.Line(left, y + kGuiFontLineHeight - 1, right, y + kGuiFontLineHeight - 1, colour);
}

// A check box's or radio button's caption right of its box, its lines
// centred on the control's height.
void DrawCaptionLines(GCanvas& c, const ControlView& v, int32_t left, Colour colour) {
  const int32_t height = v.rect.Height();
  if (!v.multiLine) {
    // TextTop looks at the top and height alone, so a rectangle without width will do.
    DrawCaption(c, left, TextTop({0, 0, 0, height}), v.text, colour);
    return;
  }
  const std::vector<std::u16string> lines = WrapGuiText(v.text, v.rect.Width() - left);
  // With more lines than fit, y turns negative and the block sticks out equally above and below;
  // RenderDialog's clip to the control cuts both ends.
  int32_t y = (height - static_cast<int32_t>(lines.size()) * kGuiFontLineHeight) / 2;
  for (const std::u16string& line : lines) {
    DrawCaption(c, left, y, line, colour);
    y += kGuiFontLineHeight;
  }
}

// A standard control in control coordinates.
void DrawControl(GCanvas& c, const ControlView& v) {
  // Everything below is laid out from (0, 0); RenderDialog adds the control's position when it
  // replays the ops. Later ops cover earlier ones, so the order of the calls within a case
  // matters.
  const Rect r{0, 0, v.rect.Width(), v.rect.Height()};
  const Colour text = v.enabled ? SysColour::kText : SysColour::kGrayText;
  switch (v.kind) {
    case ControlKind::kPushButton:
    case ControlKind::kDefaultButton: {
      c.Fill(r, SysColour::kButtonFace);
      Frame(c, r, SysColour::kHighlight, v.kind == ControlKind::kDefaultButton ? SysColour::kBlack : SysColour::kDarkShadow);
      Frame(c, {1, 1, r.right - 1, r.bottom - 1}, SysColour::kButtonFace, SysColour::kShadow);
      // A caption wider than the button gets a negative x, so it is cut on both sides instead of
      // only on the right.
      DrawCaption(c, (r.right - CaptionWidth(v.text)) / 2, TextTop(r), v.text, text);
      break;
    }
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton: {
      // The box is 13 pixels square and centred: in a control 17 high it starts at 2.
      const int32_t top = (r.bottom - 13) / 2;
      Sunken(c, {0, top, 13, top + 13}, v.enabled ? SysColour::kWindow : SysColour::kButtonFace);
      if (v.check != 0 && v.kind == ControlKind::kCheckBox) {
        // Two strokes that meet at (5, top + 8) make the tick. Any nonzero check state is drawn
        // the same way.
        c.Line(3, top + 6, 5, top + 8, SysColour::kText);
        c.Line(5, top + 8, 9, top + 4, SysColour::kText);
      } else if (v.check != 0) {
        // A 5 pixel square with 4 pixels left on each side of the 13 pixel box.
        c.Fill({4, top + 4, 9, top + 9}, SysColour::kText);
      }
      // 17 is the 13 pixel box plus a gap of 4. CaptionRoom subtracts the same number, so the two
      // must change together.
      DrawCaptionLines(c, v, 17, text);
      break;
    }
    case ControlKind::kGroupBox:
      // The frame starts 6 pixels down so that its top edge runs behind the caption. The fill that
      // follows wipes that edge from 2 pixels before the text to 2 pixels after it, and so has to
      // come between frame and caption.
      Frame(c, {0, 6, r.right, r.bottom}, SysColour::kShadow, SysColour::kHighlight);
      c.Fill({6, 0, 10 + CaptionWidth(v.text), kGuiFontLineHeight}, SysColour::kButtonFace);
      DrawCaption(c, 8, 0, v.text, text);
      break;
    case ControlKind::kStatic:
      // Static text starts at the top of the control, unlike the captions of check boxes, which
      // are centred.
      if (v.multiLine) {
        int32_t y = 0;
        for (const std::u16string& line : WrapGuiText(v.text, r.right)) {
          DrawCaption(c, 0, y, line, text);
          y += kGuiFontLineHeight;
        }
      } else {
        DrawCaption(c, 0, 0, v.text, text);
      }
      break;
    case ControlKind::kEdit:
    case ControlKind::kRichEdit:
      Sunken(c, r, v.enabled ? SysColour::kWindow : SysColour::kButtonFace);
      // Drawn with Text and not DrawCaption: in contents, as opposed to captions, an ampersand is
      // an ordinary character.
      c.Text(3, TextTop(r), v.text, text);
      break;
    case ControlKind::kUpDown:
      c.Fill(r, SysColour::kButtonFace);
      // With an odd height the lower half gets the extra pixel: 21 splits into 10 and 11.
      Frame(c, {0, 0, r.right, r.bottom / 2}, SysColour::kHighlight, SysColour::kDarkShadow);
      Frame(c, {0, r.bottom / 2, r.right, r.bottom}, SysColour::kHighlight, SysColour::kDarkShadow);
      break;
    case ControlKind::kComboBox: {
      Sunken(c, r, v.enabled ? SysColour::kWindow : SysColour::kButtonFace);
      // A 15 pixel wide button that stays inside the 2 pixel sunken border.
      const Rect arrow{r.right - 17, 2, r.right - 2, r.bottom - 2};
      c.Fill(arrow, SysColour::kButtonFace);
      Frame(c, arrow, SysColour::kHighlight, SysColour::kDarkShadow);
      const int32_t mx = (arrow.left + arrow.right) / 2;
      const int32_t my = (arrow.top + arrow.bottom) / 2;
      // Four rows, each 2 pixels shorter than the one above: 7, 5, 3 and 1 pixels wide. The last
      // one is a line whose two ends coincide.
      for (int32_t i = 0; i < 4; ++i) c.Line(mx - 3 + i, my - 2 + i, mx + 3 - i, my - 2 + i, text);
      c.Text(3, TextTop(r), v.text, text);
      break;
    }
    case ControlKind::kListBox:
    case ControlKind::kMultiListBox:
    case ControlKind::kListView:
      Sunken(c, r, SysColour::kWindow);
      // Rows are listed from the first item without scrolling; those below the control's bottom
      // are recorded as well and fall to the clip when replayed.
      for (size_t i = 0; i < v.items.size(); ++i) {
        const int32_t top = 2 + static_cast<int32_t>(i) * kGuiFontLineHeight;
        // Compared as signed numbers, so a negative `current` selects no row.
        const bool selected = static_cast<int32_t>(i) == v.current;
        if (selected) c.Fill({2, top, r.right - 2, top + kGuiFontLineHeight}, kSelection);
        c.Text(4, top, v.items[i], selected ? SysColour::kHighlight : text);
      }
      break;
    case ControlKind::kScrollBar: {
      c.Fill(r, SysColour::kHighlight);
      // The arrow boxes are as wide as the bar is high, but at most a third of its length: 20 for
      // a bar of 90 by 20, 10 for one of 30 by 20.
      const int32_t arrow = std::min(r.bottom, r.right / 3);
      Frame(c, {0, 0, arrow, r.bottom}, SysColour::kHighlight, SysColour::kDarkShadow);
      Frame(c, {r.right - arrow, 0, r.right, r.bottom}, SysColour::kHighlight, SysColour::kDarkShadow);
      break;
    }
    case ControlKind::kTabStrip:
    case ControlKind::kOwnerDraw:
      break;  // what its owner drew
  }
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  // Most significant byte first, as PNG requires: 0x00000102 gives 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// `type` must have four characters. The length field counts the data alone, whereas the checksum
// covers type and data but not the length, which is why `start` is taken after the length is
// written.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutU32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

// ---- bitmaps ----

bool FindTableBitmap(const PrnBitmapEntry* table, uint32_t id, Bitmap* bitmap) {
  if (table == nullptr) return false;
  for (const PrnBitmapEntry* e = table; e->pixels != nullptr; ++e) {
    if (e->id != id) continue;
    // The first entry with the id decides: if its size is out of range the search ends, and
    // `bitmap` is left as it was. The check precedes the copy, which reads width * height pixels
    // from the table.
    if (e->width <= 0 || e->height <= 0 || e->width > kMaxBitmapSide || e->height > kMaxBitmapSide) return false;
    bitmap->width = e->width;
    bitmap->height = e->height;
    bitmap->pixels.assign(e->pixels, e->pixels + static_cast<size_t>(e->width) * e->height);
    // Clears the top byte, so no table pixel can be mistaken for kTransparent.
    for (Colour& p : bitmap->pixels) p &= 0xFFFFFF;
    return true;
  }
  return false;
}

bool LoadModuleBitmap(void* module, uint32_t id, Bitmap* bitmap) {
  if (module == nullptr) return false;
  // A module without the table needs no test here, as FindTableBitmap returns false for null. The
  // pixels are copied, so the bitmap does not refer to the module afterwards.
  return FindTableBitmap(static_cast<const PrnBitmapEntry*>(FindModuleExport(module, kBitmapTableExport)), id, bitmap);
}

void FloodFillFromCorner(Bitmap* bitmap, Colour fill) {
  if (bitmap->width <= 0 || bitmap->height <= 0) return;
  const Colour target = bitmap->At(0, 0);
  // Needed for the loop to end: with equal colours a filled pixel would still match the target and
  // push its neighbours again for ever.
  if (target == fill) return;
  // An explicit stack instead of recursion, so a large area cannot exhaust the call stack.
  std::vector<std::pair<int32_t, int32_t>> stack = {{0, 0}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // Neighbours are pushed unchecked and tested when popped. A pixel can be on the stack several
    // times; after the first visit it no longer has the target colour and is skipped.
    if (x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) continue;
    Colour& p = bitmap->pixels[static_cast<size_t>(y) * bitmap->width + x];
    if (p != target) continue;
    p = fill;
    // Only the four side neighbours count as connected; areas touching at a corner stay apart.
    stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
  }
}

// ---- GCanvas ----

void GCanvas::Fill(const Rect& rect, Colour colour) { ops_.push_back({DrawOp::Kind::kFill, rect, colour, {}, 0, {}}); }

void GCanvas::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour colour) {
  // The rectangle holds the two end points here, so right may be less than left and must not be
  // treated as an area.
  ops_.push_back({DrawOp::Kind::kLine, {x0, y0, x1, y1}, colour, {}, 0, {}});
}

void GCanvas::Text(int32_t x, int32_t y, const std::u16string& text, Colour colour) {
  ops_.push_back({DrawOp::Kind::kText, {x, y, x, y}, colour, text, 0, {}});
}

void GCanvas::FocusRect(const Rect& rect) { ops_.push_back({DrawOp::Kind::kFocus, rect, SysColour::kBlack, {}, 0, {}}); }

void GCanvas::Image(int32_t x, int32_t y, int32_t width, int32_t height, std::vector<Colour> pixels) {
  // A mismatched image is dropped without notice. Draw relies on this when it indexes the pixels
  // by row and column without a check of its own.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) return;
  ops_.push_back({DrawOp::Kind::kImage, {x, y, x + width, y + height}, 0, {}, width, std::move(pixels)});
}

// ---- GImage ----

GImage::GImage(int32_t width, int32_t height, Colour background)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * height_, background) {}

void GImage::Set(int32_t x, int32_t y, Colour c) {
  if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<size_t>(y) * width_ + x] = c;
}

// All of Draw's output passes through here. The clip may reach beyond the image, so both are
// tested before the pixel is touched.
void GImage::Blend(int32_t x, int32_t y, Colour c, uint8_t alpha, const Rect& clip) {
  if (!clip.Contains(x, y) || x < 0 || y < 0 || x >= width_ || y >= height_ || alpha == 0) return;
  if ((c & kTransparent) != 0) return;
  Colour& p = pixels_[static_cast<size_t>(y) * width_ + x];
  Colour mixed = 0;
  // Each channel is mixed on its own. Black over 0xF0 at alpha 51 gives (0 * 51 + 240 * 204) / 255
  // = 192; alpha 255 gives exactly the new colour.
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t a = (c >> shift) & 0xFF;
    const uint32_t b = (p >> shift) & 0xFF;
    mixed |= ((a * alpha + b * (255 - alpha)) / 255) << shift;
  }
  p = mixed;
}

void GImage::DrawText(const DrawOp& op, int32_t dx, int32_t dy, const Rect& clip) {
  FT_Face face = Font::Get().Face();
  if (face == nullptr) return;
  int32_t penX = op.rect.left + dx;
  // The op holds the top of the line while FreeType places glyphs relative to the baseline, one
  // ascender lower. FreeType's metrics are in 1/64 pixel, hence the shift by 6.
  const int32_t baseline = op.rect.top + dy + static_cast<int32_t>(face->size->metrics.ascender >> 6);
  for (size_t i = 0; i < op.text.size();) {
    // A surrogate pair is one character.
    const char32_t ch = utf::NextFromUtf16(op.text, i);
    // The loop has no step of its own: NextFromUtf16 has already moved `i`, so skipping a
    // character that fails to load still makes progress. Such a character leaves no gap.
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    // The rendered bitmap holds one coverage byte per pixel, which serves as alpha. Rows are
    // `pitch` bytes apart, which may be more than the width, and bitmap_top counts upwards from
    // the baseline.
    for (uint32_t row = 0; row < g->bitmap.rows; ++row)
      for (uint32_t col = 0; col < g->bitmap.width; ++col)
        Blend(penX + g->bitmap_left + static_cast<int32_t>(col), baseline - g->bitmap_top + static_cast<int32_t>(row),
              op.colour, g->bitmap.buffer[row * g->bitmap.pitch + col], clip);
    // The fraction is cut off for each glyph: an advance of 480, or 7.5 pixels, moves the pen by
    // 7.
    penX += static_cast<int32_t>(g->advance.x >> 6);
  }
}

void GImage::Draw(const std::vector<DrawOp>& ops, int32_t dx, int32_t dy, const Rect& clip) {
  for (const DrawOp& op : ops) {
    switch (op.kind) {
      case DrawOp::Kind::kFill: {
        // Clipping before the loops keeps a huge rectangle from walking pixels that Blend would
        // reject one by one.
        const Rect r = Intersect({op.rect.left + dx, op.rect.top + dy, op.rect.right + dx, op.rect.bottom + dy}, clip);
        for (int32_t y = r.top; y < r.bottom; ++y)
          for (int32_t x = r.left; x < r.right; ++x) Blend(x, y, op.colour, 255, clip);
        break;
      }
      case DrawOp::Kind::kLine: {
        // Bresenham, both ends included.
        int32_t x0 = op.rect.left + dx, y0 = op.rect.top + dy;
        const int32_t x1 = op.rect.right + dx, y1 = op.rect.bottom + dy;
        const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        const int32_t ddx = std::abs(x1 - x0), ddy = -std::abs(y1 - y0);
        // From (0, 0) to (2, 1): ddx is 2, ddy -1, err 1. The first step moves both ways to (1, 1)
        // and leaves err at 2; the second moves x alone to (2, 1), where the loop ends.
        int32_t err = ddx + ddy;
        for (;;) {
          Blend(x0, y0, op.colour, 255, clip);
          // Tested after drawing and before stepping, so a line whose ends coincide still paints
          // its one pixel.
          if (x0 == x1 && y0 == y1) break;
          // Taken once per step, because the first test below changes err and the second must
          // judge the old value.
          const int32_t e2 = 2 * err;
          if (e2 >= ddy) { err += ddy; x0 += sx; }
          if (e2 <= ddx) { err += ddx; y0 += sy; }
        }
        break;
      }
      case DrawOp::Kind::kText:
        DrawText(op, dx, dy, clip);
        break;
      case DrawOp::Kind::kFocus: {
        const Rect r{op.rect.left + dx, op.rect.top + dy, op.rect.right + dx, op.rect.bottom + dy};
        // Every second pixel is painted, giving a dotted outline; the opposite edges start from
        // the same side and so have their dots in step.
        for (int32_t x = r.left; x < r.right; x += 2) {
          Blend(x, r.top, op.colour, 255, clip);
          Blend(x, r.bottom - 1, op.colour, 255, clip);
        }
        for (int32_t y = r.top; y < r.bottom; y += 2) {
          Blend(r.left, y, op.colour, 255, clip);
          Blend(r.right - 1, y, op.colour, 255, clip);
        }
        break;
      }
      case DrawOp::Kind::kImage:
        for (int32_t y = 0; y < op.rect.Height(); ++y)
          for (int32_t x = 0; x < op.imageWidth; ++x)
            Blend(op.rect.left + dx + x, op.rect.top + dy + y, op.pixels[static_cast<size_t>(y) * op.imageWidth + x],
                  255, clip);
        break;
    }
  }
}

std::vector<uint8_t> GImage::EncodePng() const {
  std::vector<uint8_t> raw;
  // Three bytes per pixel and one filter byte per row: a 2 by 2 image needs 14 bytes.
  raw.reserve(static_cast<size_t>(height_) * (width_ * 3 + 1));
  for (int32_t y = 0; y < height_; ++y) {
    raw.push_back(0);  // no filter
    for (int32_t x = 0; x < width_; ++x) {
      const Colour c = At(x, y);
      raw.push_back(static_cast<uint8_t>(c >> 16));
      raw.push_back(static_cast<uint8_t>(c >> 8));
      raw.push_back(static_cast<uint8_t>(c));
    }
  }
  // Goes into compress2 as the buffer's capacity and comes out as the number of bytes written, to
  // which the buffer is then cut.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  // An empty result stands for failure, and WritePng tests for it before it opens the file, so an
  // existing file is not truncated in that case.
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return {};
  packed.resize(packedSize);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutU32(header, static_cast<uint32_t>(width_));
  PutU32(header, static_cast<uint32_t>(height_));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter method, no interlace
  // IHDR has to be first and IEND last; all the pixel data goes into a single IDAT.
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

bool GImage::WritePng(const std::string& path) const {
  const std::vector<uint8_t> png = EncodePng();
  if (png.empty()) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  return file && std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
}

void RedrawOwnerDrawn(WindowHandle dialog, WindowHandle control, uint32_t id) {
  GCanvas* canvas = WindowCanvas(control);
  Rect client;
  if (canvas == nullptr || !GetClientRect(control, &client)) return;
  // A canvas only ever appends, so without this each redraw would pile its ops on top of the
  // previous ones.
  canvas->Clear();
  // The record lives on this stack frame, so a handler must not keep its address. Its controlType
  // is 0 here, while RenderDialog passes the control's kind.
  DrawItemInfo info{0, id, control, canvas, client};
  SendMessageW(dialog, Wm::kDrawItem, static_cast<WParam>(id), reinterpret_cast<LParam>(&info));
}

// ---- fitting texts ----

namespace {

std::string Narrow(const std::u16string& text) { return utf::ToUtf8(text); }

// The room a control leaves its caption, as DrawControl lays it out; 0 for
// controls whose texts scroll or that draw themselves.
int32_t CaptionRoom(const ControlView& v) {
  const int32_t width = v.rect.Width();
  // These numbers repeat the layout in DrawControl and have to follow any change there. A push
  // button 75 wide leaves 69 for its caption.
  switch (v.kind) {
    case ControlKind::kPushButton:
    case ControlKind::kDefaultButton: return width - 6;  // frames and a pixel each side
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton: return width - 17;   // the box and its gap
    case ControlKind::kGroupBox: return width - 10;      // inset 8, and inside the frame
    case ControlKind::kStatic: return width;
    case ControlKind::kComboBox: return width - 20;      // inset 3 and the arrow
    default: return 0;
  }
}

}  // namespace

std::vector<std::string> TextsThatDoNotFit(WindowHandle dialog) {
  std::vector<std::string> faults;
  for (WindowHandle child : ChildWindows(dialog)) {
    ControlView v;
    // Visibility is not tested, so hidden controls are measured too, although RenderDialog leaves
    // them out.
    if (!ViewControl(child, &v)) continue;
    const int32_t room = CaptionRoom(v);
    // 0 marks kinds that are not measured. A static control is the exception: its room is its
    // whole width, so 0 there is a real measurement.
    if (room == 0 && v.kind != ControlKind::kStatic) continue;
    const auto fault = [&](const std::u16string& text, const std::string& what) {
      faults.push_back(std::to_string(v.id) + " \"" + Narrow(text) + "\" " + what);
    };
    if (v.kind == ControlKind::kComboBox) {
      // Items are measured as plain text because DrawControl draws a combo box's text without
      // treating ampersands as marks.
      for (const std::u16string& item : v.items)
        if (GuiTextWidth(item) > room) fault(item, "is " + std::to_string(GuiTextWidth(item) - room) + " px too wide");
      continue;
    }
    if (v.text.empty()) continue;
    // The kinds for which DrawControl wraps text; a multi-line flag on another kind changes
    // nothing.
    const bool wraps = v.multiLine && (v.kind == ControlKind::kStatic || v.kind == ControlKind::kCheckBox ||
                                       v.kind == ControlKind::kRadioButton);
    if (!wraps) {
      // A line break is reported in place of the width, so a single-line control yields at most
      // one entry.
      if (v.text.find(u'\n') != std::u16string::npos) fault(v.text, "breaks its line in a single-line control");
      else if (GuiCaptionWidth(v.text) > room)
        fault(v.text, "is " + std::to_string(GuiCaptionWidth(v.text) - room) + " px too wide");
      continue;
    }
    // `room` equals the width DrawControl wraps to, so the lines counted here are the lines drawn.
    // One control can yield several entries: one for each line too wide and one for the height.
    const std::vector<std::u16string> lines = WrapGuiText(v.text, room);
    for (const std::u16string& line : lines)
      if (GuiCaptionWidth(line) > room) fault(line, "has a word wider than its control");
    const int32_t height = static_cast<int32_t>(lines.size()) * kGuiFontLineHeight;
    if (height > v.rect.Height())
      fault(v.text, "needs " + std::to_string(lines.size()) + " lines, " + std::to_string(height - v.rect.Height()) +
                        " px more than its height");
  }
  return faults;
}

// ---- rendering a dialog ----

GImage RenderDialog(WindowHandle dialog) {
  Rect client;
  // A dialog without a client area gives an image of 0 by 0 pixels, which callers can tell by its
  // width.
  if (!GetClientRect(dialog, &client)) return GImage(0, 0, 0);
  GImage image(client.Width(), client.Height(), SysColour::kButtonFace);
  // Children are painted in the order ChildWindows lists them, a later one covering an earlier one
  // where they overlap.
  for (WindowHandle child : ChildWindows(dialog)) {
    ControlView view;
    if (!ViewControl(child, &view) || !view.visible) continue;
    GCanvas* canvas = WindowCanvas(child);
    if (view.kind == ControlKind::kTabStrip || view.kind == ControlKind::kOwnerDraw) {
      // The handler draws into the window's own canvas during SendMessageW, and the ops are
      // replayed right after it. Clearing first keeps repeated renderings from adding up.
      canvas->Clear();
      DrawItemInfo info{static_cast<uint32_t>(view.kind), view.id, child, canvas, {0, 0, view.rect.Width(), view.rect.Height()}};
      SendMessageW(dialog, Wm::kDrawItem, view.id, reinterpret_cast<LParam>(&info));
      // Ops are in control coordinates: the offset moves them into place, and the clip to the same
      // rectangle stops an owner from painting over its neighbours.
      image.Draw(canvas->Ops(), view.rect.left, view.rect.top, view.rect);
      continue;
    }
    // A temporary canvas keeps the model's own drawing out of the window's canvas. That one is not
    // cleared here, and what was recorded on it is replayed second, on top of the standard look.
    GCanvas standard;
    DrawControl(standard, view);
    image.Draw(standard.Ops(), view.rect.left, view.rect.top, view.rect);
    image.Draw(canvas->Ops(), view.rect.left, view.rect.top, view.rect);
  }
  return image;
}
