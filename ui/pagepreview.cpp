/*
 * Draws a small picture of the printed sheet on a dialog control and lets a click turn the page or
 * switch the units of the size label. GPreviewFeature reads the settings into a GPreviewSnapshot,
 * LayoutPreview turns that into rectangles in logical units, and GPreviewWrapper paints them
 * through its Painter, which scales, clips and mirrors. Each draw request runs this whole path
 * again. The drawing helpers share snapshot_, layout_, pageArea_ and painter_, which DrawPreview
 * fills first; the areas it leaves behind decide what a click does.
 */
#include "ui/pagepreview.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>

#include "core/stringconv.h"
#include "platform/dialog/canvas.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "ui/basicspage.h"
#include "ui/finishingpage.h"
#include "ui/optionrules.h"
#include "ui/papersize.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"
#include "winnt40/watermarks.h"

namespace V = PreviewIds;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kGrey = 0x808080, kBlue = 0x0000FF;
constexpr Colour kTooltip = 0xFFFFE1;
constexpr uint16_t kNoneText = 11060;

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF); }

bool IsPortrait(int32_t angle) { return angle == 0 || angle == 180; }

int32_t ShortSide(const GMediaSize& s) { return std::min<int32_t>(s.width, s.height); }
int32_t LongSide(const GMediaSize& s) { return std::max<int32_t>(s.width, s.height); }
bool HasSize(const GMediaSize& s) { return s.width > 0 && s.height > 0; }

// Rectangles that do not meet give right below left or bottom below top. IsEmpty accepts that
// form, so ask it before using the width or height.
Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// ---- text in any size and angle ----

// The DejaVu faces stand in for every face a watermark names; the style
// picks bold and oblique. Opened on first use and kept for the process; the
// sheets paint on one UI thread at a time.
class TextFaces {
 public:
  static TextFaces& Get() {
    static TextFaces faces;
    return faces;
  }
  FT_Face Face(bool bold, bool italic) {
    static const char* const kFiles[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                         "DejaVuSans-BoldOblique.ttf"};
    // Bold adds 1 and italic adds 2, which must match the order of kFiles: both together give 3,
    // the last name.
    const int index = (bold ? 1 : 0) + (italic ? 2 : 0);
    if (library_ == nullptr) return nullptr;
    if (!tried_[index]) {
      // Marked before the attempt, so a font file that cannot be opened is tried once and gives a
      // null face from then on.
      tried_[index] = true;
      const std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + kFiles[index];
      if (FT_New_Face(library_, path.c_str(), 0, &faces_[index]) != 0) faces_[index] = nullptr;
    }
    return faces_[index];
  }

 private:
  TextFaces() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~TextFaces() {
    for (FT_Face face : faces_)
      if (face != nullptr) FT_Done_Face(face);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FT_Library library_ = nullptr;
  FT_Face faces_[4] = {};
  bool tried_[4] = {};
};

// The most pixels a text may be high: far above anything a control shows.
constexpr int32_t kMaxTextPixels = 1024;

struct TextBox {
  double width = 0;
  double height = 0;
  double ascender = 0;
};

bool MeasureText(FT_Face face, const std::u16string& text, int32_t pixels, TextBox* box) {
  // This also sets the pixel size on the shared face, and Painter::Text relies on finding it there
  // afterwards.
  if (face == nullptr || pixels <= 0 || pixels > kMaxTextPixels || FT_Set_Pixel_Sizes(face, 0, pixels) != 0)
    return false;
  FT_Set_Transform(face, nullptr, nullptr);
  double width = 0;
  // FreeType gives advances in 64ths of a pixel. A character that fails to load adds no width, and
  // Painter::Text skips it likewise.
  for (char16_t c : text)
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x / 64.0;
  box->width = width;
  box->ascender = face->size->metrics.ascender / 64.0;
  box->height = (face->size->metrics.ascender - face->size->metrics.descender) / 64.0;
  return true;
}

}  // namespace

// ---- drawing in logical units ----

// Draws on the control's canvas in the layout's logical units: everything is
// clipped to the clip rectangle and, while mirroring, reflected about the
// page's vertical centre line (the memory bitmap of a real window system).
class GPreviewWrapper::Painter {
 public:
  Painter(GCanvas* canvas, const GPreviewLayout& layout, const Rect& item)
      : canvas_(canvas), layout_(layout), clip_(item), item_(item) {}

  void SetClip(const Rect& device) { clip_ = Intersect(device, item_); }
  void ClearClip() { clip_ = item_; }
  // The axis is the sum of the page's left and right edges, not its centre, so no odd number is
  // halved: x goes to axis - x. With a page from 20 to 70 the axis is 90, and a rectangle from 25
  // to 30 lands at 60 to 65.
  void SetMirror(int32_t axis) { mirror_ = true, axis_ = axis; }
  void ClearMirror() { mirror_ = false; }

  void FillDevice(Rect r, Colour colour) {
    // Clipping comes before the reflection because clips are given in unmirrored coordinates.
    r = Intersect(r, clip_);
    if (IsEmpty(r)) return;
    if (mirror_) r = {axis_ - r.right, r.top, axis_ - r.left, r.bottom};
    canvas_->Fill(r, colour);
  }
  void Fill(const Rect& logical, Colour colour) { FillDevice(layout_.ToDevice(logical), colour); }
  // One device pixel wide.
  void HLine(int32_t x0, int32_t x1, int32_t y, Colour colour) {
    const int32_t dy = layout_.ToDevice(y);
    // At least one pixel wide, so a short line does not vanish when both ends round to the same
    // pixel.
    FillDevice({layout_.ToDevice(x0), dy, std::max(layout_.ToDevice(x1), layout_.ToDevice(x0) + 1), dy + 1}, colour);
  }
  void Frame(const Rect& logical, Colour colour) { FrameDevice(layout_.ToDevice(logical), colour); }
  void FrameDevice(const Rect& d, Colour colour) {
    if (IsEmpty(d)) return;
    FillDevice({d.left, d.top, d.right, d.top + 1}, colour);
    FillDevice({d.left, d.bottom - 1, d.right, d.bottom}, colour);
    FillDevice({d.left, d.top, d.left + 1, d.bottom}, colour);
    FillDevice({d.right - 1, d.top, d.right, d.bottom}, colour);
  }
  // Dotted: one pixel on, one off.
  void DottedFrameDevice(const Rect& d, Colour colour) {
    for (int32_t x = d.left; x < d.right; x += 2) {
      FillDevice({x, d.top, x + 1, d.top + 1}, colour);
      FillDevice({x, d.bottom - 1, x + 1, d.bottom}, colour);
    }
    for (int32_t y = d.top; y < d.bottom; y += 2) {
      FillDevice({d.left, y, d.left + 1, y + 1}, colour);
      FillDevice({d.right - 1, y, d.right, y + 1}, colour);
    }
  }
  // Pixels of kTransparent leave what lies below.
  void Image(int32_t x, int32_t y, int32_t width, int32_t height, std::vector<Colour> pixels) {
    const Rect shown = Intersect({x, y, x + width, y + height}, clip_);
    if (IsEmpty(shown)) return;
    std::vector<Colour> cut;
    cut.reserve(static_cast<size_t>(shown.Width()) * shown.Height());
    for (int32_t row = shown.top; row < shown.bottom; ++row)
      for (int32_t col = shown.left; col < shown.right; ++col) {
        // Mirroring reads the visible columns backwards, starting from shown.right - 1, which ends
        // up leftmost. The index counts from the uncut image's corner, so pixels must hold width
        // times height entries.
        const int32_t source = mirror_ ? shown.right - 1 - (col - shown.left) : col;
        cut.push_back(pixels[static_cast<size_t>(row - y) * width + (source - x)]);
      }
    const int32_t left = mirror_ ? axis_ - shown.right : shown.left;
    canvas_->Image(left, shown.top, shown.Width(), shown.Height(), std::move(cut));
  }
  // Text whose cell's top-left corner is at (x, y) in device pixels, turned
  // counter-clockwise by `degrees` about that corner.
  void Text(FT_Face face, const std::u16string& text, int32_t pixels, double degrees, double x, double y,
            Colour colour) {
    // Measures the cell, finds the bounds of the turned cell to size a buffer, renders the glyphs
    // into it and leaves clipping and mirroring to Image.
    TextBox box;
    if (text.empty() || !MeasureText(face, text, pixels, &box)) return;
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // Device bounds of the turned cell.
    double minX = x, maxX = x, minY = y, maxY = y;
    for (auto [u, v] : {std::pair{box.width, 0.0}, {0.0, box.height}, {box.width, box.height}}) {
      // Device y grows downwards, so moving along the text by u subtracts u * s. At 90 degrees the
      // text runs straight up and its height extends to the right.
      const double px = x + u * c + v * s, py = y - u * s + v * c;
      minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    const Rect area = Intersect({static_cast<int32_t>(std::floor(minX)) - 1, static_cast<int32_t>(std::floor(minY)) - 1,
                                 static_cast<int32_t>(std::ceil(maxX)) + 1, static_cast<int32_t>(std::ceil(maxY)) + 1},
                                clip_);
    if (IsEmpty(area)) return;
    std::vector<Colour> pixelsOut(static_cast<size_t>(area.Width()) * area.Height(), kTransparent);
    // FreeType takes 16.16 fixed-point factors and its y axis points up, so the plain
    // counter-clockwise matrix fits although device y points down.
    FT_Matrix matrix{static_cast<FT_Fixed>(c * 0x10000), static_cast<FT_Fixed>(-s * 0x10000),
                     static_cast<FT_Fixed>(s * 0x10000), static_cast<FT_Fixed>(c * 0x10000)};
    FT_Set_Transform(face, &matrix, nullptr);
    double penX = x + box.ascender * s, penY = y + box.ascender * c;  // the baseline's start
    for (char16_t ch : text) {
      if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      const int32_t left = static_cast<int32_t>(std::lround(penX)) + g->bitmap_left;
      const int32_t top = static_cast<int32_t>(std::lround(penY)) - g->bitmap_top;
      for (uint32_t row = 0; row < g->bitmap.rows; ++row)
        for (uint32_t col = 0; col < g->bitmap.width; ++col) {
          const int32_t px = left + static_cast<int32_t>(col), py = top + static_cast<int32_t>(row);
          // Coverage is cut at 128 into drawn or untouched, as the buffer holds only solid colours
          // and kTransparent and cannot blend edges.
          if (!area.Contains(px, py) || g->bitmap.buffer[row * g->bitmap.pitch + col] < 128) continue;
          pixelsOut[static_cast<size_t>(py - area.top) * area.Width() + (px - area.left)] = colour;
        }
      // The advance has been turned by the matrix too, so both parts move the pen; y is subtracted
      // because FreeType counts it upwards.
      penX += g->advance.x / 64.0;
      penY -= g->advance.y / 64.0;
    }
    // Later texts share the face, so the rotation is taken off again.
    FT_Set_Transform(face, nullptr, nullptr);
    Image(area.left, area.top, area.Width(), area.Height(), std::move(pixelsOut));
  }

 private:
  GCanvas* canvas_;
  const GPreviewLayout& layout_;
  Rect clip_;
  Rect item_;
  bool mirror_ = false;
  int32_t axis_ = 0;
};

// ---- layout ----

int32_t GPreviewLayout::ToDevice(int32_t logical) const {
  if (extent <= 0) return 0;
  // Widened to 64 bits, as size times side can exceed 32. With an extent of 5980 and a side of 115
  // one pixel is 52 units: 25 gives 0, 26 gives 1 and -26 gives -1.
  const int64_t scaled = static_cast<int64_t>(logical) * side;
  // Rounded to nearest, also below zero.
  return static_cast<int32_t>(scaled >= 0 ? (scaled + extent / 2) / extent : -((-scaled + extent / 2) / extent));
}

Rect GPreviewLayout::ToDevice(const Rect& r) const {
  return {ToDevice(r.left), ToDevice(r.top), ToDevice(r.right), ToDevice(r.bottom)};
}

namespace {

int32_t ToLogical(const GPreviewLayout& layout, int32_t device) {
  return layout.side > 0 ? static_cast<int32_t>(static_cast<int64_t>(device) * layout.extent / layout.side) : 0;
}

Rect Centred(int32_t extent, int32_t width, int32_t height) {
  const int32_t left = (extent - width) / 2, top = (extent - height) / 2;
  return {left, top, left + width, top + height};
}

// Rows and columns as they lie on the sheet. For 2 and 6 pages the sheet is turned, so 6 pages of
// a portrait job make 2 rows of 3 columns.
void Grid(int32_t pages, bool portrait, int32_t* rows, int32_t* columns) {
  switch (pages) {
    case 2: *rows = portrait ? 1 : 2, *columns = portrait ? 2 : 1; break;
    case 6: *rows = portrait ? 2 : 3, *columns = portrait ? 3 : 2; break;
    case 4: *rows = *columns = 2; break;
    case 9: *rows = *columns = 3; break;
    case 16: *rows = *columns = 4; break;
    default: *rows = *columns = 1; break;
  }
}

// a x b / c without overflow, for sizes and percentages of any 16-bit values.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  // Truncates, and clamps to half the int range so that adding two results cannot overflow.
  // MulDiv(100, 3300, 2550) gives 129.
  return static_cast<int32_t>(std::clamp<int64_t>(a * b / c, INT32_MIN / 2, INT32_MAX / 2));
}

bool IsLargeBooklet(int16_t product) { return product == RulePaper::k11x17 || product == RulePaper::kA3; }

}  // namespace

// Works out extent, sheet and page, grid, thumbnail size and positions, in that order, since each
// step uses the ones before. valid is set only at the end, so an early return yields a layout that
// DrawPreview does not paint. The numbers below are for a portrait Letter sheet at 300 dpi, 2550
// by 3300, with reference 5100 and a 115-pixel square.
GPreviewLayout LayoutPreview(const GPreviewSnapshot& s, int32_t reference, int32_t width, int32_t height) {
  GPreviewLayout layout;
  layout.side = std::min(width, height);
  const GMediaSize& paper = s.paper;
  const bool fit = s.fitToOther && HasSize(s.target);
  // Degenerate sizes draw nothing: the extent divides by the side less 15.
  if (layout.side <= 15 || !HasSize(paper)) return layout;
  layout.booklet = s.bookletSheetKey != 0;
  const int32_t pages = layout.booklet ? 2 : s.pagesPerSheet;
  int32_t longest = std::max(reference, LongSide(paper));
  if (fit) longest = std::max(longest, LongSide(s.target));
  // Keeps the longest side below side - 15 pixels, and makes one pixel a whole number of units.
  // Here 5100 / 100 + 1 is 52, so the extent is 115 * 52 = 5980 and the sheet appears 49 by 63
  // pixels.
  layout.extent = layout.side * (longest / (layout.side - 15) + 1);
  const int32_t e = layout.extent;

  // Portrait puts the short side across; 2 and 6 pages per sheet turn the sheet.
  const bool portrait = IsPortrait(s.angle);
  // An exclusive or: turning a portrait sheet puts the long side across, turning a landscape one
  // puts the short side across.
  const bool longAcross = !portrait != (pages == 2 || pages == 6);
  auto sides = [&](const GMediaSize& m, int32_t* across, int32_t* down) {
    *across = longAcross ? LongSide(m) : ShortSide(m);
    *down = longAcross ? ShortSide(m) : LongSide(m);
  };
  int32_t c = 0, b = 0;
  sides(paper, &c, &b);
  layout.sheet = Centred(e, c, b);
  layout.page = layout.sheet;
  layout.scale = s.scale > 0 ? s.scale : 100;
  if (fit) {
    int32_t tc = 0, tb = 0;
    sides(s.target, &tc, &tb);
    layout.page = Centred(e, tc, tb);
    // Target size as a percentage of the paper, truncated. The smaller one keeps the whole job on
    // the target: Letter onto 3300 by 5100 gives 129 and 154, so the scale is 129.
    const int32_t sx = MulDiv(100, ShortSide(s.target), ShortSide(paper));
    const int32_t sy = MulDiv(100, LongSide(s.target), LongSide(paper));
    layout.exact = sx == 100 && sy == 100;
    layout.scale = s.scaleToFit ? std::min(sx, sy) : 100;
  }

  const bool large = layout.booklet && IsLargeBooklet(s.bookletPaper);
  // A 28th of width plus height, 5850 / 28 = 208 here. The two pages of a large booklet meet at
  // the fold without a gap.
  const int32_t g = large ? 0 : (c + b) / 28;
  layout.gap = g;
  layout.pagesPerSheet = pages;
  Grid(pages, portrait, &layout.rows, &layout.columns);
  const int32_t rows = layout.rows, cols = layout.columns;
  const bool wide = pages == 1 || pages == 2 || pages == 6;
  // Height of a thumbnail as a percentage of its width. On a sheet turned for 2 or 6 pages the
  // thumbnails stand the other way round, so the ratio is inverted. A single page uses it only for
  // the zero check, as its size is set further down.
  const int32_t aspect = wide ? MulDiv(100, c, b) : MulDiv(100, b, c);
  if (aspect <= 0) return layout;

  // First tries to fill the height. For four pages l is (3300 - 3 * 208) / 2 = 1338 and o is
  // 133800 / 129 = 1037, leaving 158 between the columns, which is enough.
  int32_t l = (b - (rows + 1) * g) / rows;
  int32_t o = MulDiv(100, l, aspect);
  int32_t vgap = (b - l * rows) / (rows + 1);
  int32_t hgap = (c - o * cols) / (cols + 1);
  // The columns came out too tight, so the width is filled instead and the height follows. Two
  // pages first get o = 1654 and a gap of -2; the second try gives 1338 by 1726 with gaps of 208
  // across and 412 down.
  if (hgap < g / 2) {
    o = (c - (cols + 1) * g) / cols;
    l = MulDiv(o, aspect, 100);
    vgap = (b - l * rows) / (rows + 1);
    hgap = (c - o * cols) / (cols + 1);
  }
  if (pages == 1) {
    // A single page covers the sheet. Scaled without a target paper, it grows or shrinks from the
    // sheet's top-left corner: 50 percent gives 1275 by 1650.
    vgap = hgap = 0, o = c, l = b;
    if (layout.scale != 100 && !fit) o = MulDiv(c, layout.scale, 100), l = MulDiv(b, layout.scale, 100);
  }
  if (large) {
    vgap = hgap = 0;
    o = portrait ? c / 2 : c;
    l = portrait ? b : b / 2;
  }
  if (o <= 0 || l <= 0) return layout;
  layout.margin = o / 28 + l / 28;
  const int32_t step = std::max(2 * e / layout.side, std::max(l, o) / 24);
  // Converted to pixels and back so that text lines are evenly spaced on the screen: a step of 137
  // rounds to 3 pixels and returns as 156. The minimum of 1 matters, because DrawTextPage advances
  // its line loop by this value and would not end with 0.
  layout.lineStep = std::max(ToLogical(layout, layout.ToDevice(step)), 1);

  // Order: 0 right then down, 1 down then right, 2 left then down, 3 down then left.
  const int32_t order = layout.booklet ? (s.bookletBinding == 2 ? 2 : 0) : s.order;
  const bool byColumns = order == 1 || order == 3;
  const bool rightToLeft = order == 2 || order == 3;
  auto place = [&](int32_t i, int32_t j) {  // 1-based row and column
    Rect r{layout.sheet.left + (j - 1) * o + j * hgap, layout.sheet.top + i * vgap + (i - 1) * l, 0, 0};
    r.right = r.left + o;
    r.bottom = r.top + l;
    // With a target paper the grid position may be replaced: an exact match fills the page and a
    // scaled job is centred on it. At 100 percent without an exact match the job keeps its own
    // place and size.
    if (fit && layout.exact) {
      r = layout.page;
    } else if (fit && layout.scale != 100) {
      const int32_t w = MulDiv(c, layout.scale, 100), h = MulDiv(b, layout.scale, 100);
      r = {layout.page.left + (layout.page.Width() - w) / 2, layout.page.top + (layout.page.Height() - h) / 2, 0, 0};
      r.right = r.left + w;
      r.bottom = r.top + h;
    }
    layout.thumbnails.push_back({r, static_cast<int32_t>(layout.thumbnails.size()) + 1});
  };
  const int32_t outer = byColumns ? cols : rows, inner = byColumns ? rows : cols;
  for (int32_t a = 1; a <= outer; ++a)
    for (int32_t k = 1; k <= inner; ++k) {
      // Four pages in order 3: the outer loop walks columns and j is reflected, so page 1 is at
      // the top right, 2 below it, 3 at the top left and 4 below that.
      const int32_t i = byColumns ? k : a;
      int32_t j = byColumns ? a : k;
      if (rightToLeft) j = cols + 1 - j;
      place(i, j);
    }
  layout.valid = true;
  return layout;
}

// Negative is applied before toner saving, and the order changes the result. Toner saving moves
// values about halfway to white: 0 gives 128, 128 gives 192, and 255 stays 255 because -1 & 0xFF
// is 255. White in a negative job with toner saving is therefore 128, not 0.
uint32_t PreviewColour(const GPreviewSnapshot& s, uint32_t r, uint32_t g, uint32_t b) {
  uint32_t c[3] = {r & 0xFF, g & 0xFF, b & 0xFF};
  for (uint32_t& x : c) {
    if (s.negative) x = 255 - x;
    if (s.tonerSave) x = static_cast<uint32_t>((static_cast<int32_t>(x) - 255) / 2 - 1) & 0xFF;
  }
  return Rgb(c[0], c[1], c[2]);
}

uint32_t TintColour(uint32_t rgb, int32_t shade, bool grayscale) {
  // The shade levels a watermark offers; others read as "Very Light".
  static constexpr int32_t kLevels[] = {255, 192, 160, 128, 96, 64, 32, 0};
  const int32_t level = std::find(std::begin(kLevels), std::end(kLevels), shade) != std::end(kLevels) ? shade : 224;
  const uint32_t c = static_cast<uint32_t>(level == 255 ? 232 : level);
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // The six pure colours keep their full channels and take the level in the others: red at shade
  // 128 is 255, 128, 128. Black, white, mixed colours and grayscale jobs give a plain grey of that
  // level.
  const bool named = !grayscale && (r == 0 || r == 255) && (g == 0 || g == 255) && (b == 0 || b == 255) &&
                     !(r == 255 && g == 255 && b == 255) && !(r == 0 && g == 0 && b == 0);
  if (!named) return Rgb(c, c, c);
  return Rgb(r == 255 ? 255 : c, g == 255 ? 255 : c, b == 255 ? 255 : c);
}

// ---- feature ----

GPreviewFeature::GPreviewFeature(GUISession* session, GPreviewWatermarkSource watermark)
    : GFeature(session),
      duplex_(new GSimpleDuplexFeature(session)),
      orientation_(new GOrientationFeature(session)),
      paperSize_(new GPaperSizeFeature(session)),
      watermark_(std::move(watermark)),
      resolution_(session->GetUniformResolution()) {
  session->DeviceSettingsAccessor().EnsureInt(1, V::kContextState);
}

GPreviewFeature::~GPreviewFeature() {
  delete duplex_;
  delete orientation_;
  delete paperSize_;
}

int32_t GPreviewFeature::IsChanged() {
  // Initialize(0) repaints only if this returns 1, so a setting that newly affects the picture has
  // to join the list or be covered by a sub-feature.
  if (orientation_->IsChanged() != 0 || duplex_->IsChanged() != 0 || paperSize_->IsChanged() != 0) return 1;
  GAttributeAccessor document = session_->DocumentAccessor();
  for (int32_t id : {V::kFirstPageOnly, V::kPagesPerSheet, V::kOrder, V::kGrayscale, V::kTonerSave, V::kStaple,
                     V::kBinder, V::kScale, V::kBooklet, V::kBookletSheet, V::kBorders, V::kFitToOther, V::kFitTarget,
                     V::kResolution, V::kResolutionX, V::kResolutionY, V::kMirror, V::kOutputBin, V::kNegative,
                     V::kScaleToFit, V::kWatermarkName, V::kWatermarkList, V::kWmName, V::kWmMessage, V::kWmFace,
                     V::kWmStyle, V::kWmSize, V::kWmAngleMode, V::kWmAngle, V::kWmShade, V::kWmRed, V::kWmGreen,
                     V::kWmBlue, V::kUnits})
    if (document.IsChanged(id) != 0 || session_->IsPending(id) != 0) return 1;
  return 0;
}

GMediaSize GPreviewFeature::GetKeySize(int16_t key) {
  GAttributeAccessor capability = session_->CapabilityAccessor();
  const int16_t angle = orientation_->GetValue();
  const auto dpi = static_cast<uint16_t>(resolution_);
  // 180 and 270 degrees have the sizes of 0 and 90.
  GMedia* media = capability.FindMediaAtResolution(key, angle, dpi);
  // Turns 270 into 90 and 180 into 0. If this lookup fails as well the result is a default
  // GMediaSize, which GetPaperSize and ReadSnapshot test with HasSize.
  if (media == nullptr) media = capability.FindMediaAtResolution(key, angle % 180, dpi);
  return media != nullptr ? media->PaperSize() : GMediaSize{};
}

GMediaSize GPreviewFeature::GetPaperSize() {
  const GMediaSize size = GetKeySize(GetDocumentInt(V::kPaperSize));
  return HasSize(size) ? size : GetKeySize(1);
}

GMediaSize GPreviewFeature::GetTargetSize() { return GetKeySize(GetDocumentInt(V::kFitTarget)); }

int32_t GPreviewFeature::GetReferenceSize() {
  const GMediaSize letter = GetKeySize(1);
  // Letter at 300 dpi gives max(3300, 2 * 2550) = 5100. LayoutPreview scales by at least this
  // length, so papers up to it are shown in proportion to each other.
  return std::max(LongSide(letter), 2 * ShortSide(letter));
}

GPreviewSnapshot GPreviewFeature::ReadSnapshot() {
  GPreviewSnapshot s;
  GAttributeAccessor nup = session_->DocumentAccessor();
  int16_t value = 0;
  if (nup.SelectComposite(V::kNupGroup) != 0) {
    nup.GetInt(V::kPagesPerSheet, &value);
    s.pagesPerSheet = value;
    nup.GetInt(V::kOrder, &value);
    s.order = value;
    nup.GetInt(V::kBorders, &value);
    s.borders = value == 1;
  }
  static constexpr int16_t kLayouts[] = {1, 2, 4, 6, 9, 16};
  if (std::find(std::begin(kLayouts), std::end(kLayouts), s.pagesPerSheet) == std::end(kLayouts)) s.pagesPerSheet = 1;
  const int16_t colour = GetDocumentInt(V::kGrayscale);
  s.grayscale = colour == 1 || colour == 3;
  s.tonerSave = GetDocumentInt(V::kTonerSave) == 1;
  s.negative = GetDocumentInt(V::kNegative) == 1;
  s.mirror = GetDocumentInt(V::kMirror) == 1;
  s.staple = GetDocumentInt(V::kStaple) == 1;
  s.binder = GetDocumentInt(V::kBinder) == 1;
  s.envelope = IsEnvelopeKey(session_, GetDocumentInt(V::kPaperSize));
  s.angle = orientation_->GetValue();
  s.scale = GetDocumentInt(V::kScale);
  if (s.scale <= 0) s.scale = 100;
  s.fitToOther = GetDocumentInt(V::kFitToOther) == 1;
  s.scaleToFit = GetDocumentInt(V::kScaleToFit) == 1;
  // Without a duplex unit or manual duplex the duplex setting is ignored and bothSides is 0.
  const bool twoSided = GetDocumentInt(V::kDuplexUnit) == 1 || GetDocumentInt(V::kManualDuplex) != 0;
  s.bothSides = twoSided ? duplex_->GetValue() : 0;
  s.firstPageOnly = GetDocumentInt(V::kFirstPageOnly) == 1;
  s.bookletBinding = GetDocumentInt(V::kBooklet);
  s.paper = GetPaperSize();
  // Has to follow the paper lookup, because a booklet replaces the paper by the sheet that holds
  // two pages. If that sheet has no known size the whole step is skipped; LayoutPreview goes by
  // bookletSheetKey, not by the binding, to recognise a booklet.
  if (s.bookletBinding != 0) {
    const int16_t sheet = GetDocumentInt(V::kBookletSheet);
    const GMediaSize size = GetKeySize(sheet);
    if (HasSize(size)) {
      s.bookletSheetKey = sheet;
      s.bookletPaper = ProductPaperKey(session_, sheet);
      s.paper = size;
      s.pagesPerSheet = 2;
    }
  }
  if (s.fitToOther) s.target = GetTargetSize();
  return s;
}

void GPreviewFeature::ToggleOrientation() {
  const int16_t angle = orientation_->GetValue();
  // The angle moves between 0 and 90 only: 180 goes to 90 and 270 to 0, so a second click does not
  // bring those two back.
  orientation_->SetValue(IsPortrait(angle) ? 90 : 0);
  orientation_->FlipDuplexBinding();
}

void GPreviewFeature::ToggleUnits() { paperSize_->ToggleUnits(); }

void GPreviewFeature::FormatSizeText(std::u16string* text) { paperSize_->FormatSizeText(text, 1); }

MPersistentComponent* GPreviewFeature::WatermarkRecord() {
  // A source handed in by the page takes precedence over the name in the document settings.
  // Without a source, an empty name means no watermark.
  if (watermark_) return watermark_();
  std::string name;
  session_->DocumentAccessor().GetString(V::kWatermarkName, &name);
  if (name.empty()) return nullptr;
  MPersistentComponent* found = nullptr;
  ForEachChildOf(session_->FindWatermarkList(), [&](MPersistentComponent* record) {
    auto* text = dynamic_cast<GStringAttribute*>(record->FindById(V::kWmName));
    if (text != nullptr && text->String() == name) found = record;
    return found == nullptr;
  });
  return found;
}

bool GPreviewFeature::HasNoWatermark() {
  GPreviewWatermark unused;
  return !GetWatermark(&unused);
}

// Returns true only if there is text to draw. The text is written before that is decided, so w is
// not usable after a false result. A record without a name whose message equals the kNoneText
// string counts as no watermark, while a named one with the same message is drawn.
bool GPreviewFeature::GetWatermark(GPreviewWatermark* w) {
  MPersistentComponent* record = WatermarkRecord();
  if (record == nullptr) return false;
  auto text = [&](int32_t id) {
    auto* node = dynamic_cast<GStringAttribute*>(record->FindById(id));
    return node != nullptr ? node->String() : std::string();
  };
  const std::string message = text(V::kWmMessage);
  std::u16string none;
  LoadUIString(kNoneText, &none);
  w->text = ToWide(message);
  if (w->text.empty() || (text(V::kWmName).empty() && w->text == none)) return false;
  w->face = text(V::kWmFace);
  w->charset = FindValueOr(record, V::kWmCharset, 0);
  w->style = FindValueOr(record, V::kWmStyle, 0);
  w->points = FindValueOr(record, V::kWmSize, 0);
  w->angleMode = FindValueOr(record, V::kWmAngleMode, 0);
  w->angle = FindValueOr(record, V::kWmAngle, 0);
  w->rgb = Rgb(static_cast<uint32_t>(FindValueOr(record, V::kWmRed, 0)),
               static_cast<uint32_t>(FindValueOr(record, V::kWmGreen, 0)),
               static_cast<uint32_t>(FindValueOr(record, V::kWmBlue, 0)));
  // TintColour uses 224 for a shade it does not list, so a missing shade and an unknown one look
  // alike.
  w->shade = FindValueOr(record, V::kWmShade, 224);
  return true;
}

// ---- wrapper ----

GPreviewWrapper::GPreviewWrapper(GPreviewFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

// The wrapper owns the feature passed to its constructor.
GPreviewWrapper::~GPreviewWrapper() { delete feature_; }

WindowHandle GPreviewWrapper::Control() const { return GetDlgItem(dialog_, ControlId(0)); }

void GPreviewWrapper::OnAttach() {
  pageArea_ = {};
  labelArea_ = {};
  // Read once per attach, unlike the snapshot, which is renewed on each draw.
  reference_ = feature_->GetReferenceSize();
}

void GPreviewWrapper::Initialize(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  Refresh(1);
  InvalidateRect(Control(), 0);
}

void GPreviewWrapper::Refresh(int32_t) { snapshot_ = feature_->ReadSnapshot(); }

bool GPreviewWrapper::CursorIn(const Rect& area) {
  int32_t x = 0, y = 0;
  GetCursorPos(&x, &y);
  Rect window;
  // The cursor position is in screen coordinates while the areas count from the control's corner,
  // hence the subtraction below.
  if (!GetWindowRect(Control(), &window)) return false;
  return area.Contains(x - window.left, y - window.top);
}

void GPreviewWrapper::UpdateCursor() {
  // OnMessage tests the same bit before it acts on a click, so a locked control shows no hand and
  // takes no click.
  handShown_ = (CursorIn(pageArea_) || CursorIn(labelArea_)) && (feature_->IsLocked() & 1) == 0;
}

void GPreviewWrapper::OnCommand() {
  // Only the size label is tested. A click elsewhere on the control turns the page, even beside
  // the page itself.
  if (CursorIn(labelArea_))
    feature_->ToggleUnits();
  else
    feature_->ToggleOrientation();
}

int32_t GPreviewWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case Wm::kSetCursor:
    case Wm::kMouseMove:
      UpdateCursor();
      return 0;
    case Wm::kDrawItem: {
      const auto* item = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (item == nullptr || item->controlId != static_cast<uint32_t>(ControlId(0)) || item->canvas == nullptr) return 0;
      item->canvas->Clear();
      // The second test keeps a missing control from counting as focused, since both handles would
      // then be 0.
      DrawPreview(item->canvas, item->rect, GetFocus() == Control() && Control() != 0);
      return 0;
    }
    case Wm::kContextMenu:
      return 0;  // nothing to offer
    case Wm::kCommand:
      if (LoWord(wParam) != ControlId(0) || HiWord(wParam) != Nc::kBnClicked || (feature_->IsLocked() & 1) != 0)
        return 0;
      OnCommand();
      return 1;
    default:
      return 0;
  }
}

// The order matters. The areas are cleared first, so an invalid layout leaves none from an earlier
// draw. The page area is needed before mirroring, as its edges give the axis. Mirror and clip come
// off before the marks and the label, which are not reflected and lie partly outside the page.
void GPreviewWrapper::DrawPreview(GCanvas* canvas, const Rect& item, bool focus) {
  Refresh(1);
  item_ = item;
  canvas->Fill(item, SysColour::kButtonFace);
  pageArea_ = {};
  labelArea_ = {};
  layout_ = LayoutPreview(snapshot_, reference_, item.Width(), item.Height());
  if (!layout_.valid) return;
  Painter painter(canvas, layout_, item);
  // Points to a local object and is valid only during this call, so it is set back to null at the
  // end.
  painter_ = &painter;
  pageArea_ = layout_.ToDevice(layout_.page);
  if (snapshot_.mirror) painter.SetMirror(pageArea_.left + pageArea_.right);
  LayoutPages();
  painter.ClearMirror();
  painter.ClearClip();
  DrawAccessoryMark();
  if (snapshot_.bothSides != 0) DrawDuplexMarks();
  if (snapshot_.staple) DrawStapleMark();
  if (snapshot_.binder) DrawBinderMark();
  DrawSizeLabel();
  if (focus) canvas->FocusRect({pageArea_.left - 8, pageArea_.top - 8, pageArea_.right + 8, pageArea_.bottom + 20});
  painter_ = nullptr;
}

void GPreviewWrapper::LayoutPages() {
  painter_->Fill(layout_.page, PreviewColour(snapshot_, 255, 255, 255));
  painter_->Frame(layout_.page, kBlack);
  for (const GPreviewThumbnail& thumbnail : layout_.thumbnails) {
    if (snapshot_.envelope)
      DrawEnvelopePage(thumbnail);
    else
      DrawTextPage(thumbnail);
  }
}

namespace {
// A rectangle shrunk by one device pixel on every side, in device pixels.
Rect Shrunk(const Rect& r) { return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}; }
}  // namespace

void GPreviewWrapper::DrawTextPage(const GPreviewThumbnail& t) {
  const GPreviewLayout& y = layout_;
  const bool fit = snapshot_.fitToOther && HasSize(snapshot_.target);
  const bool several = y.pagesPerSheet > 1;
  if (fit && !y.exact) {
    painter_->DottedFrameDevice(y.ToDevice(t.rect), kGrey);
    painter_->Frame(y.page, kBlack);
  }
  // Shrinking by a pixel protects the frame already drawn. For one page without a target the clip
  // is the sheet, which cuts off what a scale above 100 percent pushes over the edge.
  painter_->SetClip(Shrunk(y.ToDevice(several || fit ? Intersect(t.rect, y.page) : y.sheet)));
  painter_->Fill(t.rect, PreviewColour(snapshot_, 255, 255, 255));
  if (several && !y.booklet && snapshot_.borders) painter_->Frame(t.rect, kBlack);

  // The text: paragraphs of grey lines, the first line indented, the last one half long.
  const int32_t m = y.margin, step = y.lineStep, g = y.gap;
  // A reduced page keeps the full sheet's margin, because m plus this shift is g. Letter at 50
  // percent has m = 103 and g = 208, so the shift is 105.
  const int32_t shift = y.scale < 100 ? g - m : 0;
  const int32_t left = t.rect.left + m + shift;
  const int32_t right = y.scale > 100 ? y.sheet.right : t.rect.right - m + shift;
  const int32_t top = t.rect.top + m + shift;
  const int32_t bottom = std::min(y.sheet.bottom - g, t.rect.bottom - m) + shift;
  // For one Letter page top is 1548 and bottom 4432, so a paragraph is max(468, 721) = 721 units.
  // With a step of 156 the fifth line, at 2172, is the last, since 2172 + 156 passes 1548 + 721.
  const int32_t paragraph = std::max(3 * step, (bottom - top) / 4);
  const bool shortFirst = y.booklet && t.number == 1;
  const Colour grey = PreviewColour(snapshot_, 128, 128, 128);
  int32_t start = top, count = 0;
  bool first = true;
  for (int32_t line = top; line <= bottom && right > left; line += step) {
    const bool last = line + step >= start + paragraph || line + step > bottom;
    painter_->HLine(first ? left + m : left, last ? (left + right) / 2 : right, line, grey);
    first = last;
    if (last) {
      start = line + step;
      // Thumbnail 1 of a booklet stops after two paragraphs.
      if (shortFirst && ++count == 2) break;
    }
  }
  // In a portrait booklet thumbnail 2 is the right half, or the left one when bookletBinding is 2.
  // It carries the picture and the chart, and DrawPageExtras treats it as the first page too.
  const int32_t firstPage = y.booklet ? 2 : 1;
  if (t.number == firstPage) {
    DrawPicture(t.rect);
    DrawBarChart(t.rect);
  }
  DrawPageExtras(t);
}

void GPreviewWrapper::DrawEnvelopePage(const GPreviewThumbnail& t) {
  const GPreviewLayout& y = layout_;
  painter_->SetClip(Shrunk(y.ToDevice(y.pagesPerSheet > 1 ? Intersect(t.rect, y.page) : y.sheet)));
  painter_->Fill(t.rect, PreviewColour(snapshot_, 255, 255, 255));
  if (y.pagesPerSheet > 1 && !y.booklet && snapshot_.borders) painter_->Frame(t.rect, kBlack);
  const Colour grey = PreviewColour(snapshot_, 128, 128, 128);
  const int32_t w = t.rect.Width(), h = t.rect.Height(), m = y.margin, step = y.lineStep;
  // The sender at the top left, the address in the middle.
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t line = t.rect.top + m + i * step;
    // Stops at the bottom margin, so a very low page shows fewer lines rather than lines across
    // its edge.
    if (line > t.rect.bottom - m) break;
    painter_->HLine(t.rect.left + m, t.rect.left + m + w / 5, line, grey);
  }
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t line = t.rect.top + 2 * h / 5 + i * step;
    if (line > t.rect.bottom - m) break;
    painter_->HLine(t.rect.left + 2 * w / 5, t.rect.left + 4 * w / 5, line, grey);
  }
  DrawPageExtras(t);
}

void GPreviewWrapper::DrawPageExtras(const GPreviewThumbnail& t) {
  const int32_t firstPage = layout_.booklet ? 2 : 1;
  if (t.number == firstPage || !snapshot_.firstPageOnly) DrawWatermark(t.rect);
  if (layout_.pagesPerSheet > 1 && !layout_.booklet) DrawPageNumber(t.rect, t.number);
}

void GPreviewWrapper::DrawPicture(const Rect& t) {
  const GPreviewLayout& y = layout_;
  const int32_t m = y.margin, p = ToLogical(y, 1);
  // The unit of the letter, which is 4 units wide and 5 high. One Letter page gives (2550 - 416) /
  // 4 / 5 = 106. A page too small for one unit gets no picture. p is one device pixel in logical
  // units.
  const int32_t u = (std::min(t.Width(), t.Height()) - 2 * m) / 4 / 5;
  if (u <= 0) return;
  const int32_t x0 = t.left + (y.scale < 100 ? y.gap : m), y0 = t.top + (y.scale < 100 ? y.gap : m);
  const Colour ink = snapshot_.grayscale ? PreviewColour(snapshot_, 64, 64, 64) : PreviewColour(snapshot_, 0, 0, 255);
  painter_->Fill({x0, y0, x0 + 4 * u + p, y0 + 5 * u + p}, PreviewColour(snapshot_, 255, 255, 255));
  // The block letter H: two posts and the bar between them.
  painter_->Fill({x0, y0, x0 + u + p, y0 + 5 * u + p}, ink);
  painter_->Fill({x0 + 3 * u, y0, x0 + 4 * u + p, y0 + 5 * u + p}, ink);
  painter_->Fill({x0 + u + p, y0 + 2 * u, x0 + 3 * u, y0 + 3 * u + p}, ink);
}

void GPreviewWrapper::DrawBarChart(const Rect& t) {
  const GPreviewLayout& y = layout_;
  // v is a tenth of the chart's side, 127 for a side of 1275. The bars are 2v wide and together
  // span 1v to 9v.
  const int32_t side = std::min(t.Width(), t.Height()) / 2, v = side / 10;
  if (v <= 0) return;
  const int32_t left = t.left + y.margin, bottom = t.bottom - y.margin, top = bottom - side;
  // An enlarged page can push the chart below the sheet, where nothing of it would show.
  if (top > y.sheet.bottom - y.gap) return;
  const int32_t border = 2 * (10 * y.scale / 100);
  painter_->Fill({left - border, top - border, left + side + border, bottom + border},
                 PreviewColour(snapshot_, 255, 255, 255));
  struct Bar {
    // height counts down from the chart's top, so a smaller number makes a taller bar: 2 for the
    // last bar, 7 for the first.
    int32_t from, height;
    uint32_t colour, grey;
  };
  static constexpr Bar kBars[] = {{1, 7, 0xFF0000, 117}, {3, 4, 0xFFFF00, 243}, {5, 5, 0x00FF00, 204},
                                  {7, 2, 0x0000FF, 64}};
  for (const Bar& bar : kBars) {
    const uint32_t c = snapshot_.grayscale ? Rgb(bar.grey, bar.grey, bar.grey) : bar.colour;
    painter_->Fill({left + bar.from * v, top + bar.height * v, left + (bar.from + 2) * v, bottom},
                   PreviewColour(snapshot_, c >> 16, c >> 8, c));
  }
  painter_->Frame({left, top, left + side, bottom}, kBlack);
}

void GPreviewWrapper::DrawWatermark(const Rect& t) {
  GPreviewWatermark w;
  if (!feature_->GetWatermark(&w)) return;
  const GPreviewLayout& y = layout_;
  // The text shrinks by the ratio of thumbnail to base. In a large booklet the base is the
  // thumbnail itself, so the watermark keeps its full size.
  const Rect& base = y.booklet && IsLargeBooklet(snapshot_.bookletPaper) ? t : y.sheet;
  const int32_t baseSide = std::min(base.Width(), base.Height());
  if (baseSide <= 0) return;
  // There are 72 points to the inch: 72 points at 300 dpi are 300 units, and 157 on a thumbnail
  // 1338 wide on a sheet 2550 high. The cap on the next step keeps the narrowing to 32 bits in
  // range; MeasureText then refuses sizes that are too large.
  const int64_t logical = static_cast<int64_t>(w.points) * feature_->Resolution() / 72 *
                          std::min(t.Width(), t.Height()) / baseSide;
  const int32_t pixels = y.ToDevice(static_cast<int32_t>(std::min<int64_t>(logical, INT32_MAX / 2)));
  FT_Face face = TextFaces::Get().Face(w.style == 1 || w.style == 3, w.style == 2 || w.style == 3);
  TextBox box;
  if (!MeasureText(face, w.text, pixels, &box)) return;
  // The diagonal follows the paper as it lies.
  const bool portrait = IsPortrait(snapshot_.angle);
  const int32_t paperWidth = portrait ? ShortSide(snapshot_.paper) : LongSide(snapshot_.paper);
  const int32_t paperHeight = portrait ? LongSide(snapshot_.paper) : ShortSide(snapshot_.paper);
  const int32_t degrees = WatermarkAngle(w.angleMode, w.angle, paperWidth, paperHeight);
  // The cell's corner sits half a diagonal from the centre, so the text is centred.
  const double d = std::hypot(box.width, box.height) / 2;
  // phi is the direction from the centre to the unturned cell's top-left corner. For a cell of 80
  // by 60, d is 50, and at 0 degrees the corner lands 40 left of the centre and 30 above it.
  // Adding the text's angle swings the corner round with the text.
  const double phi = box.width > 0 ? std::numbers::pi - std::atan(box.height / box.width) : 0;
  double theta = degrees * std::numbers::pi / 180.0 + phi;
  while (theta >= 2 * std::numbers::pi) theta -= 2 * std::numbers::pi;
  const int32_t shift = y.scale < 100 ? y.gap - y.margin : 0;
  const double cx = y.ToDevice(t.left + t.Width() / 2 + shift), cy = y.ToDevice(t.top + t.Height() / 2 + shift);
  const uint32_t tint = TintColour(w.rgb, w.shade, snapshot_.grayscale);
  painter_->Text(face, w.text, pixels, degrees, cx + std::cos(theta) * d, cy - std::sin(theta) * d,
                 PreviewColour(snapshot_, tint >> 16, tint >> 8, tint));
}

void GPreviewWrapper::DrawPageNumber(const Rect& t, int32_t number) {
  const GPreviewLayout& y = layout_;
  const int32_t sheetSide = std::min(y.sheet.Width(), y.sheet.Height());
  if (sheetSide <= 0) return;
  // Corresponds to 400 points on a full sheet. At 300 dpi a thumbnail 1037 wide on a sheet 2550
  // wide gets 677 units, which is 13 pixels at 52 units each.
  const int64_t logical =
      static_cast<int64_t>(feature_->Resolution()) * 400 / 72 * std::min(t.Width(), t.Height()) / sheetSide;
  const int32_t pixels = y.ToDevice(static_cast<int32_t>(std::min<int64_t>(logical, INT32_MAX / 2)));
  FT_Face face = TextFaces::Get().Face(true, false);
  const std::string digits = std::to_string(number);
  const std::u16string text(digits.begin(), digits.end());
  TextBox box;
  if (!MeasureText(face, text, pixels, &box)) return;
  const double x = y.ToDevice(t.left + t.Width() / 2) - box.width / 2;
  const double top = y.ToDevice(t.top + t.Height() / 2) - box.height / 2;
  // The white copies go down first and form an outline that sets the blue digits off from the
  // page. These colours bypass PreviewColour, so negative and toner saving do not change them.
  painter_->Text(face, text, pixels, 0, x - 1, top - 1, kWhite);
  painter_->Text(face, text, pixels, 0, x + 1, top + 1, kWhite);
  painter_->Text(face, text, pixels, 0, x, top, kBlue);
}

void GPreviewWrapper::DrawFoldLine() {
  const Rect& p = pageArea_;
  // The fold of a portrait job is vertical because LayoutPreview turns the booklet sheet, so its
  // halves lie side by side.
  if (IsPortrait(snapshot_.angle)) {
    const int32_t x = (p.left + p.right) / 2;
    for (int32_t yy = p.top + 1; yy < p.bottom - 1; yy += 2) painter_->FillDevice({x, yy, x + 1, yy + 1}, kGrey);
  } else {
    const int32_t yy = (p.top + p.bottom) / 2;
    for (int32_t x = p.left + 1; x < p.right - 1; x += 2) painter_->FillDevice({x, yy, x + 1, yy + 1}, kGrey);
  }
}

void GPreviewWrapper::DrawBindingEdge(bool rightToLeft) {
  // Rings every 5 pixels along the bound edge, each a few short strokes
  // reaching 7 pixels out of the sheet.
  const Rect& p = pageArea_;
  const int32_t half = std::max(layout_.ToDevice(layout_.gap / 2), 1);
  // The duplex model's value, not the stored edge code: the stored code
  // means the side edge in landscape and the top edge in portrait, the
  // model's value is "on" (side) or "on with flip" (top) as the user sees it.
  const bool top = snapshot_.bothSides == 2;
  auto stroke = [&](int32_t along, int32_t from, int32_t to, int32_t offset, Colour colour) {
    // `from`/`to`: distance out of the sheet (positive outwards); `along`: position on the edge.
    const int32_t a = std::min(from, to), b = std::max(from, to);
    if (top)
      painter_->FillDevice({along + offset, p.top - b, along + offset + 1, p.top - a + 1}, colour);
    else if (rightToLeft)
      painter_->FillDevice({p.right - 1 + a, along + offset, p.right + b, along + offset + 1}, colour);
    else
      painter_->FillDevice({p.left - b, along + offset, p.left - a + 1, along + offset + 1}, colour);
  };
  const int32_t first = (top ? p.left : p.top) + half, last = (top ? p.right : p.bottom) - half;
  // A ring is three pixels wide, and the test leaves room for all three before the edge ends.
  for (int32_t at = first; at + 2 < last; at += 5) {
    stroke(at, 7, -2, 0, kGrey);
    stroke(at, 7, -2, 1, kWhite);
    stroke(at, 7, -2, 2, kGrey);
    // Drawn last, so black replaces the white centre where the ring lies inside the sheet.
    stroke(at, 0, -2, 1, kBlack);
  }
}

void GPreviewWrapper::DrawDuplexMarks() {
  const bool rightToLeft = layout_.booklet ? snapshot_.bookletBinding == 2 : snapshot_.order == 2 || snapshot_.order == 3;
  uint16_t icon = 0;
  uint16_t mask = 0;
  if (layout_.booklet) {
    DrawFoldLine();
    const bool portrait = IsPortrait(snapshot_.angle);
    icon = rightToLeft ? (portrait ? V::kLongEdgeRtlIcon : V::kShortEdgeRtlIcon)
                       : (portrait ? V::kLongEdgeIcon : V::kShortEdgeIcon);
    if (rightToLeft) mask = V::kRtlIconMask;
  } else {
    if (!snapshot_.staple && !snapshot_.binder) DrawBindingEdge(rightToLeft);
    if (snapshot_.bothSides == 1) icon = rightToLeft ? V::kLongEdgeRtlIcon : V::kLongEdgeIcon;
    if (snapshot_.bothSides == 2) icon = rightToLeft ? V::kShortEdgeRtlIcon : V::kShortEdgeIcon;
    if (rightToLeft) mask = V::kRtlIconMask;
  }
  // A duplex value other than 1 or 2 leaves no icon to draw outside a booklet.
  if (icon == 0) return;
  Rect size;
  GetBitmapSize(icon, &size);
  if (IsEmpty(size)) return;
  const int32_t x = rightToLeft ? pageArea_.left + 1 : pageArea_.right - 1 - size.Width();
  // Goes straight to the control, past the painter, so neither its clip nor its mirror applies.
  DrawTransparentBitmap(Control(), x, pageArea_.bottom - 1 - size.Height(), icon, mask);
}

void GPreviewWrapper::DrawCornerLine(int32_t length) {
  const int32_t res = feature_->Resolution();
  // Lengths are fractions of the resolution, thus of an inch. At 300 dpi and 52 units per pixel
  // the inset of 60 units is one pixel, the staple's 228 units give 4 pixels and the binder's 480
  // give 9.
  const int32_t inset = layout_.ToDevice(res * 5 / 25), size = layout_.ToDevice(length);
  int32_t angle = snapshot_.angle;
  // The sheet is turned for these counts, so the mark moves to another corner: a portrait job uses
  // the 90-degree case at the top right.
  if (layout_.pagesPerSheet == 2 || layout_.pagesPerSheet == 6) angle = IsPortrait(angle) ? 90 : 0;
  const Rect& p = pageArea_;
  switch (angle) {
    case 180: painter_->FillDevice({p.right - inset - size, p.bottom - inset - 2, p.right - inset, p.bottom - inset}, kBlack); break;
    case 90: painter_->FillDevice({p.right - inset - 2, p.top + inset, p.right - inset, p.top + inset + size}, kBlack); break;
    case 270: painter_->FillDevice({p.left + inset, p.bottom - inset - size, p.left + inset + 2, p.bottom - inset}, kBlack); break;
    default: painter_->FillDevice({p.left + inset, p.top + inset, p.left + inset + size, p.top + inset + 2}, kBlack); break;
  }
}

void GPreviewWrapper::DrawStapleMark() {
  if (painter_ != nullptr) DrawCornerLine(feature_->Resolution() * 19 / 25);
}

void GPreviewWrapper::DrawBinderMark() {
  if (painter_ != nullptr) DrawCornerLine(feature_->Resolution() * 40 / 25);
}

void GPreviewWrapper::DrawSizeLabel() {
  std::u16string text;
  feature_->FormatSizeText(&text);
  if (text.empty()) return;
  const int32_t width = GuiTextWidth(text) + 8, height = kGuiFontLineHeight + 4;
  int32_t left = (pageArea_.left + pageArea_.right - width) / 2;
  // Two pixels below the page, but raised if needed to stay inside the item. The resulting
  // rectangle is also where OnCommand takes a click as a change of units.
  int32_t top = std::min(pageArea_.bottom + 2, item_.bottom - height);
  left = std::max(left, item_.left);
  labelArea_ = {left, top, left + width, top + height};
  painter_->FillDevice(labelArea_, kTooltip);
  GCanvas* canvas = WindowCanvas(Control());
  if (canvas != nullptr) canvas->Text(left + 4, top + 2, text, SysColour::kText);
}

void AddPagePreview(GDialog* page, GUISession* session, GPreviewWatermarkSource watermark) {
  // Static, because the wrapper receives only a pointer to the table and lives on after this call.
  static const int32_t kTable[] = {V::kControl, V::kHelp, 0, 0};
  page->AddWrapper(new GPreviewWrapper(new GPreviewFeature(session, std::move(watermark)), kTable));
}
