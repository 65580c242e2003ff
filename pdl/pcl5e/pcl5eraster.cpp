// Raster images and user patterns of the PCL 5e generator.
//
// One raster pipeline per image (source rows, scaling, host halftoning in
// monochrome, row compression) feeds a block writer: rows are collected into
// blocks of at most 32528 bytes so that each block reaches the stream in one
// write. A row that alone does not fit beside a full block goes out as a
// block of its own: waiting for room that never comes would stall the image.
// Mode 5 (adaptive) announces a whole block with one "*b#W"; the seed row
// starts again at each block, so the printer and the compressor agree
// whichever way the printer treats a new transfer. Other modes announce
// each row.
//
// Patterns (the tiles pcl5etile.cpp makes of brushes) go as one "*c#W"
// download whose byte count the header states; the rows are cut or padded
// to exactly that size, so a pipeline that stops early cannot leave the
// printer reading the next command as pattern data.
//
// Spooled bitmaps may hold LZW data behind a stated length. The bitmap's
// expansion bounds that length by the image's own geometry; data that do not
// expand to the image's rows write no image rather than garbage.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/palette.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pdl/pcl5e/pcl5epatterncache.h"
#include "pipeline/bitmap.h"
#include "pipeline/bitmapimp.h"
#include "pipeline/clip.h"
#include "pipeline/device.h"
#include "pipeline/rastergraphic.h"
#include "raster/adaptivecompressor.h"
#include "raster/deltarowcompressor.h"
#include "raster/dithermatrix.h"
#include "raster/packbitscompressor.h"
#include "raster/rasterpipeline.h"
#include "raster/ropimage.h"
#include "raster/rowpuller.h"
#include "settings/media.h"
#include "settings/state.h"

namespace {

constexpr int32_t kRasterGraphicStateGroup = 244;
constexpr RWClassID kRasterClipToRectanglesClassId = 501;
constexpr uint32_t kBlockSize = 32528;
constexpr uint32_t kBlockLimit = 32512;
// Wider source rows (bytes) leave adaptive compression for delta row.
constexpr uint32_t kAdaptiveWidthLimit = 10836;

enum Mode : int32_t { kModeNone = 0, kModePackBits = 2, kModeDeltaRow = 3, kModeAdaptive = 5 };

int32_t Width(const GRect& r) { return int32_t{r.right} - r.left; }
int32_t Height(const GRect& r) { return int32_t{r.bottom} - r.top; }
bool HasArea(const GRect& r) { return Width(r) > 0 && Height(r) > 0; }
int16_t ClampReal16(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }

GRect Ordered(int16_t a, int16_t b, int16_t c, int16_t d) {
  return GRect{std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
}

// Host halftoning needs thresholds: without a matrix of the model's for the
// job, an 8 x 8 ordered (Bayer) matrix spreads each grey level evenly.
GDitherMatrix OrderedMatrix(int16_t resolution) {
  uint8_t thresholds[64];
  for (int i = 0; i < 64; ++i) thresholds[i] = static_cast<uint8_t>(GPcl5ePatternCache::kOrdered[i] * 4 + 2);
  return GDitherMatrix(8, 8, thresholds, resolution, 0);
}

// Rows of a pipeline in blocks; see the note at the top.
class RasterBlocks {
 public:
  RasterBlocks(GPcl5e& owner, GRasterPipeline& pipeline, int32_t mode, bool pattern, uint32_t lines,
               uint32_t patternRowBytes)
      : owner_(owner),
        pipeline_(pipeline),
        mode_(mode),
        pattern_(pattern),
        lines_(lines),
        patternRowBytes_(patternRowBytes),
        rows_(pipeline, pattern ? 16 : 1) {}

  void Run() {
    block_.reserve(std::min<uint64_t>(kBlockSize, uint64_t{lines_} * (rows_.Size() + 8)));
    uint32_t done = 0;
    while (done < lines_) {
      uint32_t covered = 0;
      uint32_t repeat = 0;
      if (!Pull(covered, repeat)) break;
      for (uint32_t copy = 0; copy < repeat && done < lines_; ++copy) {
        Append(copy == 0);
        done += mode_ == kModeAdaptive ? std::max<uint32_t>(covered, 1) : 1;
      }
    }
    if (pattern_) {
      // The download announced every row: pad what the pipeline did not give.
      for (; done < lines_; ++done) block_.insert(block_.end(), patternRowBytes_, 0);
    }
    Flush();
  }

 private:
  bool Pull(uint32_t& covered, uint32_t& repeat) {
    if (!rows_.Pull()) return false;
    rowLength_ = rows_.Length();
    covered = rows_.Rows();
    const uint32_t times = std::max<uint32_t>(rows_.Repeat(), 1);
    repeat = mode_ == kModeAdaptive ? times : times * std::max<uint32_t>(rows_.Rows(), 1);
    return true;
  }

  void Append(bool first) {
    if (pattern_) {
      const uint32_t n = std::min(rowLength_, patternRowBytes_);
      if (block_.size() + patternRowBytes_ > kBlockSize) Flush();
      block_.insert(block_.end(), rows_.Data(), rows_.Data() + n);
      block_.insert(block_.end(), patternRowBytes_ - n, 0);
      return;
    }
    // A repeated delta row is an empty delta: the seed already holds it.
    const uint32_t length = !first && mode_ == kModeDeltaRow ? 0 : rowLength_;
    char prefix[24];
    int n = 0;
    if (mode_ != kModeAdaptive) n = std::snprintf(prefix, sizeof prefix, "\x1b*b%uW", length);
    const size_t needed = static_cast<size_t>(n) + length;
    if (!block_.empty() && block_.size() + needed >= kBlockLimit) Flush();
    block_.insert(block_.end(), prefix, prefix + n);
    block_.insert(block_.end(), rows_.Data(), rows_.Data() + length);
    // A row larger than a block is a block of its own.
    if (block_.size() >= kBlockLimit) Flush();
  }

  void Flush() {
    if (block_.empty()) return;
    if (mode_ == kModeAdaptive && !pattern_) {
      owner_.Emit("#1B*b%fA%A0W", {static_cast<int32_t>(block_.size())});
      if (auto* adaptive = dynamic_cast<GAdaptiveCompressor*>(pipeline_.GetSource())) adaptive->ResetSeedRow();
    }
    owner_.WriteBytes(block_.data(), static_cast<uint32_t>(block_.size()));
    block_.clear();
  }

  GPcl5e& owner_;
  GRasterPipeline& pipeline_;
  int32_t mode_;
  bool pattern_;
  uint32_t lines_;
  uint32_t patternRowBytes_;
  GRowPuller rows_;
  std::vector<uint8_t> block_;
  uint32_t rowLength_ = 0;
};

}  // namespace

// ---- bitmaps ------------------------------------------------------------------------------

// Indexes without a colour table are grey levels from black to white (a
// 1-bit image: 0 black, 1 white); the image goes on with that table, so
// that neither a colour palette nor the halftoning reads them otherwise.
GBitmap GPcl5e::WithGreyLevels(const GBitmap& bitmap) {
  const GBitmapImp* body = bitmap.GetBody();
  const uint32_t depth = bitmap.GetBitsPerPixel();
  if (body == nullptr || bitmap.GetPalette() != nullptr || bitmap.IsCompressed() || body->GetPlanes() != 1 ||
      body->IsSegmented() ||
      (depth != 1 && depth != 4 && depth != 8))
    return bitmap;
  const uint32_t count = 1u << depth;
  std::vector<GRGBColor> levels;
  levels.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const auto level = static_cast<uint8_t>(i * 255 / (count - 1));
    levels.emplace_back(level, level, level, 0);
  }
  GBitmapDescription d;
  d.data = bitmap.GetData();  // the caller's bitmap holds the rows
  d.dataLength = bitmap.GetDataLength();
  d.rowAlignment = bitmap.GetRowAlignment();
  d.bounds = bitmap.GetBounds();
  d.bitsPerPixel = static_cast<uint8_t>(depth);
  d.bottomUp = bitmap.IsBottomUp() ? 1 : 0;
  d.mirror = body->IsMirrored() ? 1 : 0;
  d.palette = new GPaletteTable(levels);
  return GBitmap(d);
}

// ---- raster graphics ---------------------------------------------------------------------

uint16_t GPcl5e::DrawRaster(GRasterGraphic& graphic) {
  GState* state = GetSettingsGroup(kRasterGraphicStateGroup);
  auto* clip = dynamic_cast<GClip*>(state != nullptr ? state->FindByClassId(kRasterClipToRectanglesClassId) : nullptr);
  // Else any clip, also one a nested bundle holds: a page laid in a cell
  // has its cell's clip there, and a raster cut only at the sheet's
  // printable area would print in the neighbouring cell.
  if (clip == nullptr) clip = GraphicClip(state);
  auto* rectangles = dynamic_cast<GClipToRectangle*>(clip);
  if (rectangles != nullptr && rectangles->GetRectangles().size() >= 2) {
    for (const GRect& r : rectangles->GetRectangles()) {
      const GClipToSingleRectangle single(r, rectangles->GetFillRule(), rectangles->GetRegion(), 0);
      DrawRasterClipped(graphic, &single);
      if (portError_ != 0) break;
    }
    return TakeStreamError();
  }
  DrawRasterClipped(graphic, clip);
  return TakeStreamError();
}

namespace {

// Whole source pixels may reach a little past the page's left or top edge;
// the printer cannot start a raster there (it moves such a raster far into
// the page), so the raster starts at the first whole pixel within the page.
// A mirrored image shows its source's right end at the left.
void StartWithinPage(const GRasterGraphic& graphic, const GRect& page, GRect& source, GRect& destination) {
  if (!HasArea(source) || !HasArea(destination)) return;
  const GRect s0 = graphic.GetSource();
  const GRect d0 = graphic.GetDestination();
  const int64_t ws = Width(s0), hs = Height(s0), wd = Width(d0), hd = Height(d0);
  if (ws <= 0 || hs <= 0 || wd <= 0 || hd <= 0) return;
  if (destination.left < page.left) {
    const bool mirrored = graphic.GetImage().IsMirrored();
    const int64_t shown = (mirrored ? s0.right - source.right : source.left - s0.left) + 1;
    if (mirrored) --source.right;
    else ++source.left;
    destination.left = static_cast<int16_t>(d0.left + wd * shown / ws);
  }
  if (destination.top < page.top) {
    ++source.top;
    destination.top = static_cast<int16_t>(d0.top + hd * (source.top - s0.top) / hs);
  }
  if (!HasArea(source) || !HasArea(destination)) source = destination = GRect{};
}

// Shown source pixels [from, to) filling dots [a, b) along one axis.
struct Span {
  int32_t from, to, a, b;
};

// The `n` shown pixels filling dots [a, b) along one axis, the last from
// dot `last`, cut at dot `edge`. The crop keeps whole source pixels, so a
// scaled-up image runs up to a pixel past the edge: the last pixel goes
// apart, ending at the edge, so that the printer's scale of the others
// holds (one source pixel fills any width alike).
std::vector<Span> CutAt(int32_t n, int32_t a, int32_t b, int32_t last, int32_t edge) {
  if (b <= edge) return {{0, n, a, b}};
  if (n == 1 || last <= a) return {{0, n, a, std::min(b, edge)}};
  if (last >= edge) return {{0, n - 1, a, edge}};
  return {{0, n - 1, a, last}, {n - 1, n, last, edge}};
}

}  // namespace

void GPcl5e::DrawRasterClipped(GRasterGraphic& graphic, const GClip* clip) {
  EnterPCL(kPclSourceTransparency | kPclPatternTransparency | kPclLogicalOperation);
  if (ropSetOnPage_ != 0 && TestCapability(2) && printerLogicalOperation_ != logicalOperation_) {
    // An operation that reads no source (the pattern copy among them) must
    // reach the printer: under its reset operation it prints the image.
    Emit("#1B*l%fA%A0O", {logicalOperation_});
    printerLogicalOperation_ = logicalOperation_;
  }
  SelectPaint(brushPaintKind_, kRoleBrush, true);
  const PageTransform t = GetPageTransform();
  const GMedia* media = GetCurrentMedia();
  const int32_t ox = media != nullptr ? media->ImageableOrigin().x : 0;
  const int32_t oy = media != nullptr ? media->ImageableOrigin().y : 0;
  const int32_t iw = media != nullptr ? media->ImageableSize().width : 0;
  const int32_t ih = media != nullptr ? media->ImageableSize().height : 0;
  const bool preScaled = graphic.IsPreScaled() != 0;
  // The sheet's printable area in the page's units, turned back with a
  // turned page; a raster that comes scaled already is in dots from the
  // page's corner.
  GRect page = preScaled ? Ordered(ClampReal16(ox - t.tx), ClampReal16(oy - t.ty), ClampReal16(ox + iw - t.tx),
                                   ClampReal16(oy + ih - t.ty))
                         : ImageableInPage();
  GRect bounds;
  if (clip != nullptr && clip->GetRegion() != GClip::kExterior && clip->GetBounds(bounds)) {
    page = IntersectRectangles(page, bounds);
    if (!HasArea(page)) return;
  }
  const GClipToSingleRectangle crop(page, GClip::kNonZeroWinding, GClip::kInterior, 0);
  GRect source;
  GRect destination;
  graphic.ClipRectangles(&crop, source, destination);
  StartWithinPage(graphic, page, source, destination);
  if (!HasArea(source) || !HasArea(destination)) return;
  // Page units to dots: edges go to the nearest dot, as the engine's
  // scaled page puts them; a raster scaled already is in dots.
  auto dotX = [&](double x) { return ClampReal16(preScaled ? x + t.tx : std::nearbyint(t.tx + x * t.sx)); };
  auto dotY = [&](double y) { return ClampReal16(preScaled ? y + t.ty : std::nearbyint(t.ty + y * t.sy)); };
  const GRect edge{dotX(page.left), dotY(page.top), dotX(page.right), dotY(page.bottom)};
  const GRect placed{dotX(destination.left), dotY(destination.top), dotX(destination.right), dotY(destination.bottom)};
  if (!HasArea(placed)) return;
  // Where the last shown column and row start: the crop's pixel edges in
  // the whole image's scale.
  const GRect s0 = graphic.GetSource();
  const GRect d0 = graphic.GetDestination();
  const bool mirrored = graphic.GetImage().IsMirrored();
  const int32_t columns = Width(source), rows = Height(source);
  const int64_t lastColumn = (mirrored ? s0.right - source.right : source.left - s0.left) + columns - 1;
  const int64_t lastRow = source.top - s0.top + rows - 1;
  const int64_t ws = Width(s0), hs = Height(s0);
  const int32_t lastX = ws > 0 ? dotX(static_cast<double>(d0.left + Width(d0) * lastColumn / ws)) : placed.left;
  const int32_t lastY = hs > 0 ? dotY(static_cast<double>(d0.top + Height(d0) * lastRow / hs)) : placed.top;
  const std::vector<GRGBColor> patternColours = BrushPatternColours();
  GBitmap image;
  for (const Span& across : CutAt(columns, placed.left, placed.right, lastX, edge.right)) {
    // A mirrored image shows its source's right end at the left.
    const int32_t left = mirrored ? source.right - across.to : source.left + across.from;
    const int32_t right = mirrored ? source.right - across.from : source.left + across.to;
    for (const Span& down : CutAt(rows, placed.top, placed.bottom, lastY, edge.bottom)) {
      const GRect part{static_cast<int16_t>(left), static_cast<int16_t>(source.top + down.from),
                       static_cast<int16_t>(right), static_cast<int16_t>(source.top + down.to)};
      const GRect dots{static_cast<int16_t>(across.a), static_cast<int16_t>(down.a), static_cast<int16_t>(across.b),
                       static_cast<int16_t>(down.b)};
      if (!HasArea(part) || !HasArea(dots)) continue;
      // The engine repeats the brush from its page's corner.
      if (DrawWithBrush(graphic.GetImage(), part, dots, GPoint{ClampReal16(t.tx), ClampReal16(t.ty)})) continue;
      if (image.IsEmpty()) image = WithPatternColours(graphic.GetImage());
      rasterPatternColours_ = patternColours;
      DrawImage(image, part, dots, false, 0, preScaled);
      rasterPatternColours_.clear();
    }
  }
}

bool GPcl5e::DrawWithBrush(const GBitmap& image, const GRect& source, const GRect& destination, GPoint origin) {
  // The printer would draw the operation from the tile's 300-dpi colour
  // pattern, its one-dot features averaged away. An operation that reads
  // the page (or leaves white source dots out) must be drawn by the
  // printer, which alone has the page. In grey the printer would read the
  // tile's grey levels through the image's two-entry palette.
  const auto rop = static_cast<uint8_t>(logicalOperation_ & 0xFF);
  if (colourMode_ == kMonochrome || !TestCapability(2) || ropIgnoresSource_ != 0 ||
      brushPaintKind_ != kPaintOpaquePattern || sourceTransparency_ != 0 ||
      !ReadsBrushAndSource(rop) || ReadsPaper(rop))
    return false;
  const GPcl5ePatternCache::Entry* entry = patternCache_->Find(currentPatternId_);
  const auto* pattern = entry != nullptr ? entry->As<GPcl5ePatternCache::ColourTile>() : nullptr;
  if (pattern == nullptr) return false;
  const uint32_t side = pattern->layerSide;
  const uint32_t rowBytes = (side + 7) / 8;
  if (pattern->layers.empty() || side == 0) return false;
  // The layers' inks over white: each dot is set in one layer at most.
  std::vector<uint8_t> rgb(size_t{side} * side * 3, 0xFF);
  for (const GPcl5ePatternCache::Layer& layer : pattern->layers) {
    if (layer.rows.size() != size_t{rowBytes} * side) return false;
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x) {
        if ((layer.rows[size_t{y} * rowBytes + x / 8] & (0x80 >> (x % 8))) == 0) continue;
        uint8_t* out = rgb.data() + (size_t{y} * side + x) * 3;
        out[0] = static_cast<uint8_t>(layer.ink >> 16);
        out[1] = static_cast<uint8_t>(layer.ink >> 8);
        out[2] = static_cast<uint8_t>(layer.ink);
      }
  }
  GBrushTile brush;
  if (!brush.SetTile(std::move(rgb), static_cast<int32_t>(side))) return false;
  brush.SetOrigin(origin.x, origin.y);
  GRopImage composed(image, source, destination, brush, rop);
  const int32_t height = Height(destination);
  const int32_t band = composed.BandRows();
  bool drawn = false;
  for (int32_t top = 0; top < height; top += band) {
    const int32_t rows = std::min(band, height - top);
    const GBitmap part = composed.Band(top, rows);
    if (part.IsEmpty()) break;
    if (!drawn) {
      // Source copy, the selected pattern opaque: a transparent one would
      // still leave the page under its white dots.
      EnterPCL(kPclLogicalOperation | kPclPatternTransparency);
      Emit(patternTransparency_ != 0 ? "#1B*l204O#1B*v1O" : "#1B*l204O");
      drawn = true;
    }
    const auto y = static_cast<int16_t>(destination.top + top);
    DrawImage(part, part.GetBounds(), GRect{destination.left, y, destination.right, static_cast<int16_t>(y + rows)},
              false, 0, false);
    if (portError_ != 0) break;
  }
  if (drawn) {
    EnterPCL(0);
    Emit(patternTransparency_ != 0 ? "#1B*l%fA%A0O#1B*v0O" : "#1B*l%fA%A0O", {logicalOperation_});
  }
  return drawn;
}

std::vector<GRGBColor> GPcl5e::BrushPatternColours() {
  if (colourMode_ == kMonochrome || ropIgnoresSource_ != 0) return {};
  if (brushPaintKind_ != kPaintOpaquePattern && brushPaintKind_ != kPaintTransparentPattern) return {};
  // Only an operation that reads the pattern (its result differs with it).
  const uint8_t rop = static_cast<uint8_t>(logicalOperation_ & 0xFF);
  if ((rop >> 4) == (rop & 0x0F)) return {};
  const GPcl5ePatternCache::Entry* entry = patternCache_->Find(currentPatternId_);
  const auto* pattern = entry != nullptr ? entry->As<GPcl5ePatternCache::ColourTile>() : nullptr;
  if (pattern == nullptr) return {};
  std::vector<GRGBColor> colours;
  colours.reserve(pattern->colours.size());
  for (uint32_t c : pattern->colours)
    colours.emplace_back(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0);
  return colours;
}

namespace {

// An indexed image (1, 4 or 8 bits, one plane) made again at `depth` bits a
// pixel, mirrored as it was: `put(out, x, index)` writes pixel x of a new
// row from the index stored there, and `colours`, when any, are the new
// image's palette. The image itself when it cannot be read so.
template <typename Put>
GBitmap Reindexed(const GBitmap& image, uint32_t depth, const std::vector<GRGBColor>& colours, Put put) {
  const GBitmapImp* body = image.GetBody();
  const uint32_t bits = image.GetBitsPerPixel();
  if (body == nullptr || image.GetPalette() == nullptr || image.IsCompressed() || body->GetPlanes() != 1 ||
      (bits != 1 && bits != 4 && bits != 8))
    return image;
  const uint32_t width = body->GetWidth();
  const uint32_t height = body->GetHeight();
  const uint32_t stride = (width * depth + 7) / 8;
  if (width == 0 || height == 0 || uint64_t{stride} * height > GBitmapImp::kMaxDecodedBytes) return image;
  std::vector<uint8_t> row((width * bits + 7) / 8);
  auto data = std::make_unique<uint8_t[]>(size_t{stride} * height);
  std::memset(data.get(), 0, size_t{stride} * height);
  const bool mirrored = image.IsMirrored();
  for (uint32_t y = 0; y < height; ++y) {
    if (image.GetSpan(row, 0, width, y, 2) == 0) return image;
    uint8_t* out = data.get() + size_t{y} * stride;
    for (uint32_t x = 0; x < width; ++x) {
      // The span comes mirrored from a mirrored image: its columns are put
      // back in stored order, and the new image is mirrored as the old one.
      const uint32_t at = mirrored ? width - 1 - x : x;
      put(out, x, row[at * bits / 8] >> (8 - bits - (at * bits) % 8) & ((1u << bits) - 1));
    }
  }
  GBitmapDescription d;
  d.ownsData = 1;
  d.data = data.release();
  d.dataLength = stride * height;
  d.rowAlignment = 1;
  d.bounds = image.GetBounds();
  d.bitsPerPixel = static_cast<uint8_t>(depth);
  if (!colours.empty()) d.palette = new GPaletteTable(colours);
  d.mirror = mirrored ? 1 : 0;
  return GBitmap(d);
}

// An indexed image as 24-bit pixels (blue first).
GBitmap AsDirect(const GBitmap& image) {
  const GPaletteTable* own = image.GetPalette();
  return Reindexed(image, 24, {}, [own](uint8_t* out, uint32_t x, uint32_t index) {
    const GRGBColor c = index < own->Count() ? own->At(index) : GRGBColor(0, 0, 0, 0);
    out[3 * x] = c.GetBlue();
    out[3 * x + 1] = c.GetGreen();
    out[3 * x + 2] = c.GetRed();
  });
}

}  // namespace

GBitmap GPcl5e::WithPatternColours(const GBitmap& given) {
  const std::vector<GRGBColor> patternColours = BrushPatternColours();
  if (patternColours.empty()) return given;
  // Indexes without a colour table are the grey levels they print as.
  const GBitmap image = WithGreyLevels(given);
  const GPaletteTable* own = image.GetPalette();
  const uint32_t bits = image.GetBitsPerPixel();
  if (own == nullptr || (bits != 1 && bits != 4 && bits != 8)) return image;
  const auto first = static_cast<uint32_t>(patternColours.size());
  const uint32_t total = first + (1u << bits);
  // No room for both in one indexed palette: the image's colours go
  // direct, the pattern's in the direct palette's indexes.
  if (total > 256) return AsDirect(image);
  std::vector<GRGBColor> colours = patternColours;
  colours.reserve(total);
  for (uint32_t i = 0; i < (1u << bits); ++i)
    colours.push_back(i < own->Count() ? own->At(i) : GRGBColor(0, 0, 0, 0));
  const uint32_t depth = total <= 16 ? 4 : 8;
  return Reindexed(image, depth, colours, [first, depth](uint8_t* out, uint32_t x, uint32_t index) {
    const uint32_t value = index + first;
    if (depth == 8) out[x] = static_cast<uint8_t>(value);
    else out[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? value << 4 : value);
  });
}

// ---- the image writer ----------------------------------------------------------------------

bool GPcl5e::DrawImage(const GBitmap& given, const GRect& source, const GRect& destination, bool pattern,
                       int32_t patternId, bool preScaled, bool deviceDots) {
  if (!HasArea(destination) || !HasArea(source) || given.IsEmpty()) return false;
  GBitmap bitmap = given;
  if (given.IsCompressed() && !ExpandSpooled(given, bitmap)) return false;
  bitmap = WithGreyLevels(bitmap);

  const bool monochrome = colourMode_ == kMonochrome;
  const uint32_t depth = bitmap.GetBitsPerPixel();
  const int32_t format = colourMode_ == kGreyMode ? 0 : colourMode_ == kColourMode ? 3 : preScaled ? 4 : 1;
  const bool scaling = monochrome && !(preScaled && (depth == 1 || depth == 4));
  const bool clipFlag = monochrome || pattern;

  std::unique_ptr<GRowCompressor> compressor;
  int32_t mode = kModePackBits;
  const uint64_t sourceRowBytes = (uint64_t(Width(source)) * depth + 7) / 8;
  const GDevice* job = GetJob();
  if (pattern) {
    compressor = std::make_unique<GNullCompressor>(1, 0);
    mode = kModeNone;
  } else if (monochrome) {
    compressor = std::make_unique<GPackBitsCompressor>(1, 0);
  } else if (sourceRowBytes > kAdaptiveWidthLimit || (job != nullptr && job->RasterizeGraphics(0) != 0)) {
    if (depth == 1) {
      compressor = std::make_unique<GPackBitsCompressor>(1, 0);
    } else {
      compressor = std::make_unique<GDeltaRowCompressor>(1, 0, 0);
      mode = kModeDeltaRow;
    }
  } else {
    compressor = std::make_unique<GAdaptiveCompressor>(1, 0);
    mode = kModeAdaptive;
  }

  GRect placed = destination;
  GDitherMatrix ordered;
  GDitherMatrix* matrix = ditherMatrix_.get();
  if (matrix == nullptr && scaling) {
    ordered = OrderedMatrix(static_cast<int16_t>(xResolution_));
    matrix = &ordered;
  }
  GRasterPipeline pipeline(source, &placed, nullptr, bitmap, format,
                           scaling ? GRasterPipeline::kAlwaysHalftone : GRasterPipeline::kScaleWhenSmaller,
                           matrix, std::move(compressor), clipFlag ? 1 : 0,
                           job != nullptr ? job->GetGrayConverter() : nullptr,
                           job != nullptr ? &job->GetGrayState() : nullptr);
  if (auto* adaptive = dynamic_cast<GAdaptiveCompressor*>(pipeline.GetSource())) adaptive->ResetSeedRow();
  const uint32_t b = pipeline.BitsPerPixel();
  const GRect rows = pipeline.Bounds();
  if (!HasArea(rows) || b == 0) return false;
  const int32_t width = Width(rows);
  const int32_t height = Height(rows);
  if (!monochrome) SetupImagePalette(pipeline.Palette(), b, pattern);

  const uint32_t patternRowBytes = static_cast<uint32_t>((uint64_t{b} * width + 7) / 8);
  if (pattern) {
    EnterPCL(0);
    if (monochrome || deviceDots) {
      WriteDotPatternHeader(patternId, width, height, xResolution_, xResolution_);
    } else {
      Emit("#1b*c%fA%A0G#1b*c%fBE*7+8/iC*8+%A0W#01#00%fE%H1#00%fC%I2%fB%I2",
           {patternId, width, height, 0, static_cast<int32_t>(b)});
    }
  } else {
    MoveCursor(destination.left - PageToDeviceMapping().ox, destination.top, true, true);
    if (rasterPresentation_ != 0) {
      Emit("#1B*r0F");
      rasterPresentation_ = 0;
    }
    if (monochrome) {
      Emit("#1B*r%fB%A0s1A", {0, width});
    } else if (clipFlag) {
      Emit("#1B*r%fB%A0s%fC%A0t1A", {0, width, height});
    } else {
      Emit("#1B*t%f720D*A/%F1h%f720E*A/%F1V#1B*r%fB%A0s%fC%A0t3A",
           {xResolution_, width, height, Width(destination), Height(destination)});
    }
    Emit(mode == kModeAdaptive ? "#1B*b5M" : mode == kModeDeltaRow ? "#1B*b3M" : "#1B*b2M");
  }
  RasterBlocks(*this, pipeline, mode, pattern, static_cast<uint32_t>(height), patternRowBytes).Run();
  if (!pattern) {
    Emit("#1B*rC");
    xUnknown_ = yUnknown_ = 1;
  }
  return true;
}

// ---- palettes ------------------------------------------------------------------------------

bool GPcl5e::SetupImagePalette(const GPaletteTable* palette, uint32_t bits, bool pattern) {
  std::unique_ptr<GPaletteTable> grey;
  if (palette == nullptr && bits == 8) {
    std::vector<GRGBColor> ramp;
    ramp.reserve(256);
    for (int i = 0; i < 256; ++i) ramp.emplace_back(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0);
    grey = std::make_unique<GPaletteTable>(ramp);
    palette = grey.get();
  }
  if (colourMode_ == kMonochrome) return false;
  if (palette != nullptr && (bits == 1 || bits == 4 || bits == 8)) {
    EnterPCL(0);
    const uint8_t index = bits == 1 ? 0 : bits == 4 ? 1 : 2;
    WritePalette(bits, static_cast<uint8_t>((pattern ? 7 : 4) + index), *palette);
    return true;
  }
  EnterPCL(0);
  SelectPalette(pattern ? 2 : 3);
  if (!pattern && !rasterPatternColours_.empty()) {
    // The pattern's indexes read this palette while the raster is drawn.
    const auto count = static_cast<uint32_t>(rasterPatternColours_.size());
    const uint32_t indexBits = count <= 2 ? 1 : count <= 16 ? 4 : 8;
    WritePalette(indexBits, 3, GPaletteTable(rasterPatternColours_));
  }
  return false;
}

void GPcl5e::WritePalette(uint32_t bits, uint8_t number, const GPaletteTable& palette) {
  if (number != paletteSelected_) SelectPalette(number);
  const uint32_t count = 1u << bits;
  std::vector<uint32_t> entries(count, 0);
  for (uint32_t i = 0; i < count && i < palette.Count(); ++i) {
    const GRGBColor& c = palette.At(i);
    entries[i] = uint32_t{c.GetRed()} << 16 | uint32_t{c.GetGreen()} << 8 | c.GetBlue();
  }
  if (number == paletteWritten_ && entries == paletteEntries_) return;
  paletteEntries_ = entries;
  paletteWritten_ = number;
  EnterPCL(0);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t r = static_cast<int32_t>(entries[i] >> 16 & 0xFF);
    int32_t g = static_cast<int32_t>(entries[i] >> 8 & 0xFF);
    int32_t b = static_cast<int32_t>(entries[i] & 0xFF);
    if (colourMode_ == kGreyMode)
      r = g = b = GreyOf(GRGBColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0));
    Emit("#1B*v%fA%A0a%fB%A0b%fC%A0c%fD%A0I", {r, g, b, static_cast<int32_t>(i)});
  }
}
