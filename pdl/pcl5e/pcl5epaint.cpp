// Pens, brushes and the paint selection of the PCL 5e generator.
//
// The paint visits record what pen and brush want; SelectPaint writes it when
// a figure, text or an image is about to use it. In monochrome a colour is
// solid black or white, or a grey pattern dithered with the job's matrix
// (GL/2 fill type 22 or screened vectors for the pen, PCL pattern type 4);
// in the colour modes it is a palette entry set to the colour (GL/2 pen 1
// strokes, pen 2 fills). What each role last sent is kept per role and
// language, so that the pen's selection never stands in for the brush's.
#include <optional>
#include <vector>

#include "core/colour.h"
#include "core/configuration.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pdl/pcl5e/pcl5epatterncache.h"
#include "pipeline/brush.h"
#include "pipeline/device.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/paint.h"
#include "pipeline/patternpaint.h"
#include "pipeline/pen.h"
#include "settings/colorcontrol.h"
#include "settings/state.h"
#include "settings/vermaro.h"
#include "settings/valueattribute.h"

namespace {

bool IsBlack(const GRGBColor& c) { return c.GetRed() == 0 && c.GetGreen() == 0 && c.GetBlue() == 0; }
GRGBColor RgbOf(uint32_t rgb) {
  return GRGBColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 0);
}
bool IsWhite(const GRGBColor& c) { return c.GetRed() == 255 && c.GetGreen() == 255 && c.GetBlue() == 255; }
bool SameColour(const GRGBColor& a, const GRGBColor& b) {
  return a.GetRed() == b.GetRed() && a.GetGreen() == b.GetGreen() && a.GetBlue() == b.GetBlue();
}

constexpr int32_t kPaintColourAsGrey = 296;
constexpr int32_t kDocumentGroup = 246;
// Automatic colour: setting 304 at 10 takes the capability grid (node 208)
// for the first page, at 9 for the pages after it.
constexpr int32_t kColourAdjustment = 304;
constexpr int32_t kAutomaticGrid = 208;
constexpr int32_t kAutomaticFirstPage = 10;
constexpr int32_t kAutomaticLaterPages = 9;

int32_t GridKind(const GVermaroAttribute& grid) {
  if (dynamic_cast<const GVermaroEnhancedAttributeVer2*>(&grid) != nullptr) return 2;
  if (dynamic_cast<const GVermaroEnhancedAttribute*>(&grid) != nullptr) return 1;
  return 0;
}

}  // namespace

// ---- paint visits ------------------------------------------------------------------------

uint16_t GPcl5e::SetBrush(GBrush& attribute) {
  attribute.SetState(0);
  if (GPaint* paint = attribute.GetPaint()) {
    GCountedPtr hold(paint);
    paint->ApplyAsBrush(*this);
  }
  presence_ |= kBrushPresent;
  return TakeStreamError();
}

uint16_t GPcl5e::SetNoBrush(GNoBrush& attribute) {
  attribute.SetState(0);
  presence_ &= ~kBrushPresent;
  return TakeStreamError();
}

void GPcl5e::WritePenScreen() {
  // Screened vectors: the pen strokes with shading 1 (a level in percent)
  // or with user pattern penPatternId_ (type 22).
  const int32_t shade = (255 - GreyOf(penColour_)) * 100 / 255;
  const int32_t wanted = penPatternId_ != 0 ? 1000 + penPatternId_ : shade;
  if (wanted == penScreenSent_) return;
  EnterGL2(0);
  if (penPatternId_ != 0) {
    Emit("SV22,%fA%A0", {penPatternId_});
  } else {
    Emit("SV1,%fA%A0", {wanted});
  }
  penScreenSent_ = wanted;
}

uint16_t GPcl5e::SetPenColor(GColorPaint& paint) {
  GColor* colour = paint.GetColor();
  if (colour == nullptr) return TakeStreamError();
  ClearSentFlags();
  penPaintKind_ = kPaintColour;
  penColour_ = colour->GetRGB();
  hasPenColour_ = true;
  if (!InPage()) return TakeStreamError();
  if (colourMode_ == kMonochrome) {
    penPatternId_ = 0;
    if (!IsBlack(penColour_) && !IsWhite(penColour_)) penPatternId_ = patternCache_->AddGreyPattern(penColour_);
    WritePenScreen();
    return TakeStreamError();
  }
  const bool plain = IsBlack(penColour_) || IsWhite(penColour_);
  const uint8_t palette = graphicsEqualsText_ != 0 || (plain && paletteSelected_ == 1) ? 1 : 2;
  if (palette != lastPenPalette_) hasLastPenColour_ = false;
  SelectPalette(palette);
  EnterGL2(0);
  SelectPen(1);
  GRGBColor wanted = penColour_;
  if (colourMode_ == kGreyMode) {
    const uint8_t g = GreyOf(wanted);
    wanted = GRGBColor(g, g, g, 0);
  }
  if (!hasLastPenColour_ || !SameColour(wanted, lastPenColour_)) {
    Emit("PC%fD%A0,%fA%A0,%fB%A0,%fC%A0", {wanted.GetRed(), wanted.GetGreen(), wanted.GetBlue(), 1});
    lastPenColour_ = wanted;
    hasLastPenColour_ = true;
    lastPenPalette_ = palette;
    penWidthSent_ = -1;
  }
  selectionSentGl2_[kRolePen] = 1;
  return TakeStreamError();
}

uint16_t GPcl5e::SetPenPaint(GPaint& paint) {
  ClearSentFlags();
  const int32_t id = patternCache_->AddBitmapPattern(paint);
  if (id == 0) {
    // A pattern that could not be written strokes nothing rather than a
    // pattern of another figure.
    penPaintKind_ = kPaintNone;
    return TakeStreamError();
  }
  penPaintKind_ = kPaintOpaquePattern;
  penPatternId_ = id;
  currentPatternId_ = static_cast<int16_t>(id);
  WritePenScreen();
  return TakeStreamError();
}

uint16_t GPcl5e::SetBrushColor(GColorPaint& paint) {
  GColor* colour = paint.GetColor();
  if (colour == nullptr) return TakeStreamError();
  ClearSentFlags();
  brushPaintKind_ = kPaintColour;
  brushColour_ = colour->GetRGB();
  hasBrushColour_ = true;
  return TakeStreamError();
}

uint16_t GPcl5e::SetBrushPaint(GPaint& paint) {
  ClearSentFlags();
  const int32_t id = patternCache_->AddBitmapPattern(paint);
  if (id == 0) {
    brushPaintKind_ = kPaintNone;
    return TakeStreamError();
  }
  brushPaintKind_ = kPaintOpaquePattern;
  currentPatternId_ = static_cast<int16_t>(id);
  // Layers GL/2 fills will need go now, before a figure fills the polygon
  // buffer; text sends those it needs (turned for PCL) when it first does.
  const GPcl5ePatternCache::Entry* entry = patternCache_->Find(id);
  const auto* tile = entry != nullptr ? entry->As<GPcl5ePatternCache::ColourTile>() : nullptr;
  if (tile == nullptr || tile->fill.empty()) patternCache_->Layers(id, true);
  return TakeStreamError();
}

// ---- selection -------------------------------------------------------------------------

void GPcl5e::SelectPaintFor(int32_t kind, int32_t role) {
  SelectPaint(kind, role, false);
  if (role == kRolePen && language_ == kGl2) SetPenWidth(penWidth_);
  // A layer after the first leaves its white out, over the inks before it.
  if (role == kRoleBrush && layerIndex_ > 0) {
    SetPatternTransparency(1);
    return;
  }
  SetPatternTransparency(kind != kPaintColour && kind != kPaintTransparentPattern ? patternTransparency_ : 0);
}

void GPcl5e::SelectPaint(int32_t kind, int32_t role, bool image) {
  if (kind == kPaintNone) return;
  if (kind != kPaintColour && ropIgnoresSource_ == 0) {
    SelectPatternPaint(role);
    return;
  }
  const GRGBColor colour = PaintColourOf(role);
  if (colourMode_ == kMonochrome) {
    SelectMonochromePaint(colour, role);
    return;
  }
  SelectPaletteColour(colour, role, image);
}

GRGBColor GPcl5e::PaintColourOf(int32_t role) const {
  // Black when the logical operation ignores the source.
  if (ropIgnoresSource_ != 0) return GRGBColor(0, 0, 0, 0);
  if (role == kRolePen && hasPenColour_) return penColour_;
  if (hasBrushColour_) return brushColour_;
  if (hasLastBrushColour_) return lastBrushColour_;
  return GRGBColor(0, 0, 0, 0);
}

int32_t GPcl5e::PatternIdToSelect(int32_t role, bool gl2) {
  const int32_t id = currentPatternId_;
  if (role != kRoleBrush) return id;
  // The brush drawn an ink at a time: that ink's layer.
  if (layerId_ != 0) {
    const int32_t turned = patternCache_->InPhase(id, layerIndex_, gl2);
    return turned != 0 ? turned : layerId_;
  }
  // Tiles of one ink, and monochrome tiles, go turned for where this
  // language starts them.
  const GPcl5ePatternCache::Entry* entry = patternCache_->Find(id);
  if (entry == nullptr || !entry->Turns()) return id;
  const int32_t turned = patternCache_->InPhase(id, -1, gl2);
  return turned != 0 ? turned : id;
}

void GPcl5e::SelectPatternPaint(int32_t role) {
  const bool gl2 = language_ == kGl2;
  const int32_t id = PatternIdToSelect(role, gl2);
  uint8_t palette = kNoPalette;
  if (patternCache_->GetPalette(id, &palette)) SelectPalette(palette);
  // A pattern fill after a colour pen: sent again, and the pen chosen anew
  // for the next stroke.
  if (gl2Pen_ != kUnknownPen && gl2Pen_ != 0) {
    selectionSentGl2_[role] = selectionSentPcl_[role] = 0;
    gl2Pen_ = 0;
  }
  int32_t& sent = gl2 ? selectionSentGl2_[role] : selectionSentPcl_[role];
  if (sent != 0) return;
  const GPcl5ePatternCache::Entry* entry = patternCache_->Find(id);
  const std::optional<uint32_t> ink = entry != nullptr ? entry->Ink() : std::nullopt;
  if (ink.has_value()) {
    // Another tile of one ink may have set index 1 since.
    const GPaletteTable table(std::vector<GRGBColor>{GRGBColor(0xFF, 0xFF, 0xFF, 0), RgbOf(*ink)});
    WritePalette(1, GPcl5ePatternCache::kInkPalette, table);
    if (gl2) EnterGL2(0);
  }
  if (gl2) {
    fillTypeSent_ = 0;
    if (ink.has_value() || id != currentPatternId_ || !WriteRasterFill()) Emit("FT%fE%A0,%fA%A0CF2", {id, 0, 0, 0, 22});
    // A tile of one ink prints in the pen's colour: pen 1 is the ink.
    if (ink.has_value()) SelectPen(1);
  } else {
    if (ink.has_value()) {
      // The ink as the foreground colour; the colours selected before
      // are no longer the foreground.
      Emit("#1B*v1S");
      for (int32_t& other : selectionSentPcl_) other = 0;
    }
    Emit("#1B*c%fA%A0G#1B*v4T", {id});
  }
  fillPatternId_ = id;
  sent = 1;
}

void GPcl5e::SelectMonochromePaint(const GRGBColor& colour, int32_t role) {
  const bool gl2 = language_ == kGl2;
  if (role == kRolePen && gl2) {
    // Strokes take their shading from the screened vectors.
    WritePenScreen();
    return;
  }
  int32_t& sent = gl2 ? selectionSentGl2_[role] : selectionSentPcl_[role];
  if (sent != 0) return;
  if (IsBlack(colour) || IsWhite(colour)) {
    const int32_t level = IsBlack(colour) ? 100 : 0;
    if (gl2) {
      Emit("FT%fE%A0,%fA%A0CF2", {level, 0, 0, 0, 10});
      fillPatternId_ = 0;
    } else {
      Emit(IsBlack(colour) ? "#1B*v0T" : "#1B*v1T");
    }
  } else {
    const int32_t id = patternCache_->AddGreyPattern(colour);
    if (id == 0) {
      // No matrix to dither with: the nearest shading percentage.
      const int32_t level = (255 - GreyOf(colour)) * 100 / 255;
      if (gl2) {
        Emit("FT%fE%A0,%fA%A0CF2", {level, 0, 0, 0, 10});
      } else {
        Emit("#1B*c%fA%A0G#1B*v2T", {level});
      }
    } else if (gl2) {
      Emit("FT%fE%A0,%fA%A0CF2", {id, 0, 0, 0, 22});
    } else {
      Emit("#1B*c%fA%A0G#1B*v4T", {id});
    }
    fillPatternId_ = id;
  }
  sent = 1;
}

void GPcl5e::SelectPaletteColour(GRGBColor colour, int32_t role, bool image) {
  // A palette entry set to the colour.
  const bool gl2 = language_ == kGl2;
  const bool plain = IsBlack(colour) || IsWhite(colour);
  uint8_t palette = 1;
  if (gl2 && graphicsEqualsText_ == 0 && !(plain && paletteSelected_ == 1)) palette = 2;
  bool& hasLast = role == kRolePen ? hasLastPenColour_ : hasLastBrushColour_;
  GRGBColor& last = role == kRolePen ? lastPenColour_ : lastBrushColour_;
  uint8_t& lastPalette = role == kRolePen ? lastPenPalette_ : lastBrushPalette_;
  if (palette != lastPalette) {
    selectionSentGl2_[role] = selectionSentPcl_[role] = 0;
    hasLast = false;
  }
  if (colourMode_ == kGreyMode) {
    const uint8_t g = GreyOf(colour);
    colour = GRGBColor(g, g, g, 0);
  }
  int32_t& sent = gl2 ? selectionSentGl2_[role] : selectionSentPcl_[role];
  const bool resend = !hasLast || !SameColour(colour, last) || sent == 0;
  const uint8_t before = paletteSelected_;
  if (!image || resend) SelectPalette(palette);
  if (gl2) {
    if (role == kRoleBrush) SetFillType(1);
    SelectPen(static_cast<uint8_t>(role));
    if (resend) {
      Emit("PC%fD%A0,%fA%A0,%fB%A0,%fC%A0", {colour.GetRed(), colour.GetGreen(), colour.GetBlue(), role});
      if (role == kRolePen) penWidthSent_ = -1;
    }
  } else if (resend) {
    Emit("#1B*v0T#1B*v%fA%A0a%fB%A0b%fC%A0c%fD%A0I#1B*v%fD%A0S",
         {colour.GetRed(), colour.GetGreen(), colour.GetBlue(), role});
  }
  if (resend) {
    last = colour;
    hasLast = true;
    lastPalette = palette;
    sent = 1;
  }
  if (image && resend && before != kNoPalette) SelectPalette(before);
}

bool GPcl5e::WriteRasterFill() {
  const GPcl5ePatternCache::Entry* entry = patternCache_->Find(currentPatternId_);
  const auto* tile = entry != nullptr ? entry->As<GPcl5ePatternCache::ColourTile>() : nullptr;
  if (tile == nullptr) return false;
  // Patterns go in palettes 7, 8 and 9, indexed by 1, 4 and 8 bits.
  const uint8_t palette = entry->palette;
  const uint32_t bits = palette == 7 ? 1 : palette == 8 ? 4 : palette == 9 ? 8 : 0;
  if (tile->fill.empty() || tile->fillWidth == 0 || bits == 0 || tile->colours.empty() ||
      tile->colours.size() > (1u << bits))
    return false;
  // Another pattern may have written the palette since: its pens are the
  // tile's colours again.
  std::vector<GRGBColor> colours;
  colours.reserve(tile->colours.size());
  for (const uint32_t c : tile->colours)
    colours.emplace_back(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0);
  const GPaletteTable table(colours);
  WritePalette(bits, palette, table);
  EnterGL2(0);
  // Raster fill indexes run from 1 to 8; the fill is defined again at each
  // selection, as another pattern may have taken its index.
  const int32_t index = (currentPatternId_ - 1) % 8 + 1;
  const int32_t width = tile->fillWidth;
  const auto height = static_cast<int32_t>(tile->fill.size() / tile->fillWidth);
  Emit("RF%fA%A0,%fB%A0,%fC%A0", {index, width, height});
  // Turned for where GL/2 starts the fill.
  for (const uint8_t pen : GPcl5ePatternCache::TurnedPixels(tile->fill, static_cast<uint32_t>(width),
                                                            static_cast<uint32_t>(height), 1, TileShift(true)))
    Emit(",%fA%A0", {pen});
  Emit("FT%fE%A0,%fA%A0CF2", {index, 0, 0, 0, 11});
  return true;
}

void GPcl5e::ForEachBrushLayer(const std::function<void()>& draw, bool gl2) {
  const bool pattern = brushPaintKind_ == kPaintOpaquePattern || brushPaintKind_ == kPaintTransparentPattern;
  // A layer drawn over the others must not read them: the operation's
  // result may depend on the source and the pattern, not on the page.
  const auto rop = static_cast<uint8_t>(logicalOperation_ & 0xFF);
  const bool readsPage = ((rop >> 1) & 0x55) != (rop & 0x55);
  const std::vector<GPcl5ePatternCache::Layer>* layers = nullptr;
  const GPcl5ePatternCache::Entry* entry = patternCache_->Find(currentPatternId_);
  const auto* tile = entry != nullptr ? entry->As<GPcl5ePatternCache::ColourTile>() : nullptr;
  const bool rasterFill = gl2 && tile != nullptr && !tile->fill.empty();
  if (pattern && colourMode_ != kMonochrome && ropIgnoresSource_ == 0 && !readsPage && layerId_ == 0 && !rasterFill)
    layers = patternCache_->Layers(currentPatternId_, gl2);
  if (layers == nullptr) {
    draw();
    return;
  }
  std::vector<int32_t> ids;
  ids.reserve(layers->size());
  for (const GPcl5ePatternCache::Layer& layer : *layers) ids.push_back(layer.ids[gl2 ? 1 : 0]);
  for (size_t k = 0; k < ids.size(); ++k) {
    layerId_ = ids[k];
    layerIndex_ = static_cast<int32_t>(k);
    ClearSentFlags();
    draw();
  }
  layerId_ = 0;
  layerIndex_ = 0;
  ClearSentFlags();
}

void GPcl5e::SelectPen(uint8_t pen) {
  if (pen == gl2Pen_) return;
  EnterGL2(0);
  Emit("SP%fE%A0", {0, 0, 0, 0, pen});
  gl2Pen_ = pen;
}

void GPcl5e::SetFillType(int32_t type) {
  if (type == fillTypeSent_) return;
  EnterGL2(0);
  Emit("FT%fE%A0", {0, 0, 0, 0, type});
  fillTypeSent_ = type;
  fillPatternId_ = 0;
}

void GPcl5e::SetSourceIndependentRop(bool flag) {
  const int32_t value = flag ? 1 : 0;
  if (value == ropIgnoresSource_) return;
  ropIgnoresSource_ = value;
  ClearSentFlags();
}

uint16_t GPcl5e::SetRasterOperation(GRasterOperation& attribute) {
  attribute.SetState(0);
  ropSetOnPage_ = 1;
  int32_t rop = attribute.GetRop();
  int32_t patternTransparency = patternTransparency_;
  if (attribute.GetKind() == GRasterOperation::kQuaternary) {
    patternTransparency = (rop & 0xF000) == 0xA000 ? 1 : 0;
    rop &= 0xFF;
  } else if (attribute.GetKind() != GRasterOperation::kTernary) {
    return TakeStreamError();
  }
  if (sourceTransparency_ != 0) {
    sourceTransparency_ = 0;
    pclPending_ ^= kPclSourceTransparency;
  }
  if (patternTransparency != patternTransparency_) {
    pclPending_ ^= kPclPatternTransparency;
    gl2Pending_ ^= kGl2Transparency;
    patternTransparency_ = patternTransparency;
  }
  if (rop != logicalOperation_) {
    if (TestCapability(2)) {
      pclPending_ |= kPclLogicalOperation;
      gl2Pending_ |= kGl2MergeControl;
    } else {
      SetSourceIndependentRop(((rop >> 4) & 0x0F) == (rop & 0x0F));
    }
    logicalOperation_ = rop;
  }
  return TakeStreamError();
}

// ---- palettes ----------------------------------------------------------------------------

void GPcl5e::SelectPalette(uint8_t palette) {
  if (colourMode_ == kMonochrome || palette == paletteSelected_) return;
  const bool wasGl2 = language_ == kGl2;
  EnterPCL(0);
  paletteSelected_ = palette;
  if (palette != 2) gl2Pen_ = kUnknownPen;
  Emit("#1B&p%fE%A0S", {0, 0, 0, 0, palette});
  if (wasGl2) EnterGL2(0);
}

bool GPcl5e::UsesAutomaticGrid() {
  GState* job = GetSettingsGroup(kDocumentGroup);
  auto* adjustment = dynamic_cast<GValueAttribute*>(job != nullptr ? job->FindById(kColourAdjustment) : nullptr);
  if (adjustment == nullptr) return false;
  // Called while the page's side is not yet counted: 0 on the first page.
  return adjustment->GetValue() == (sideCounter_ == 0 ? kAutomaticFirstPage : kAutomaticLaterPages);
}

void GPcl5e::ConfigureColor() {
  automaticGridConfigured_ = UsesAutomaticGrid();
  // The model decides what grey printing means; a generator without a job
  // keeps the capability it was stored with.
  if (GDevice* device = GetJob()) colourCapability_ = device->GetCachedValue();
  GState* job = GetSettingsGroup(kDocumentGroup);
  auto* grey = dynamic_cast<GValueAttribute*>(job != nullptr ? job->FindById(kPaintColourAsGrey) : nullptr);
  if (grey != nullptr) {
    switch (grey->GetValue()) {
      case 0:
        colourMode_ = kColourMode;
        break;
      case 1:
        colourMode_ = colourCapability_ == 0 || colourCapability_ == 1 ? kGreyMode : kMonochrome;
        if (colourCapability_ == 1) {
          EnterPCL(0);
          Emit("#1B&b1M");
        }
        break;
      case 3:
        colourMode_ = kMonochrome;
        break;
      default:
        break;
    }
  }
  if (colourMode_ == kMonochrome) return;
  // The colour-control grid of the job, by its generation.
  GVermaroAttribute* grid = nullptr;
  int32_t kind = 0;
  if (job != nullptr) {
    static constexpr RWClassID kGrids[] = {792, GVermaroEnhancedAttribute::kClassId,
                                           GVermaroEnhancedAttributeVer2::kClassId};
    for (int32_t k = 0; k < 3 && grid == nullptr; ++k) {
      grid = dynamic_cast<GVermaroAttribute*>(job->FindByClassId(kGrids[k]));
      if (grid == nullptr) grid = dynamic_cast<GVermaroAttribute*>(job->FindById(static_cast<int32_t>(kGrids[k])));
      kind = k;
    }
    if (UsesAutomaticGrid()) {
      if (auto* automatic = dynamic_cast<GVermaroAttribute*>(job->FindById(kAutomaticGrid))) {
        grid = automatic;
        kind = GridKind(*automatic);
      }
    }
  }
  // Per row (0 text, 1 graphics, 2 photo, 3 global): neutral greys X,
  // halftone Y, RGB colour C; the edge control E of row 3.
  int32_t x[4] = {};
  int32_t y[4] = {};
  int32_t c[4] = {};
  int32_t e = 0;
  uint8_t rawEdge = 0;
  if (grid != nullptr) {
    auto resolve = [&](int32_t table, int16_t row, int16_t column) {
      uint8_t value = 0;
      grid->GetSetting(row, column, &value);
      for (GConfiguration* configuration : {GetConfiguration(), DeviceConfiguration()}) {
        if (configuration == nullptr) continue;
        GCountedPtr holder(configuration);
        if (auto found = FindOptionValue(table, holder, value)) return static_cast<int32_t>(*found);
      }
      return 0;
    };
    for (int16_t row = 0; row < 4; ++row) {
      x[row] = resolve(kind == 0 ? 537 : 543, row, 0);
      y[row] = resolve(533, row, 1);
      if (kind != 0) c[row] = resolve(552, row, 3);
    }
    if (kind != 0) {
      grid->GetSetting(3, 2, &rawEdge);
      e = resolve(545, 3, 2);
    }
    graphicsEqualsText_ = x[0] == x[1] && y[0] == y[1] && (kind != 2 || c[0] == c[1]) ? 1 : 0;
  } else {
    graphicsEqualsText_ = 1;
  }
  EnterPCL(0);
  // Palettes 1-3 direct 8/8/8; 4-6 for images and 7-9 for patterns indexed
  // by 1, 4 and 8 bits. Rows: 1 text, 2 and 7-9 graphics, 3-6 photo.
  static constexpr uint8_t kIndexBits[] = {1, 4, 8};
  static constexpr int16_t kRowOf[] = {0, 0, 1, 2, 2, 2, 2, 1, 1, 1};
  for (int32_t n = 1; n <= 9; ++n) {
    Emit("#1B&p%fA%A0i6c%fA%A0S#1B*v6W%fB%I1", {n, 2});
    const uint8_t direct[5] = {3, 8, 8, 8, 8};
    const uint8_t indexed[5] = {1, kIndexBits[n >= 4 ? (n - 4) % 3 : 0], 8, 8, 8};
    WriteBytes(n <= 3 ? direct : indexed, 5);
    if (grid != nullptr && kind == 0)
      Emit("#1B*o3W#06#04%fC%I1#1B*t%fD%A0J", {0, 0, x[kRowOf[n]], y[kRowOf[n]]});
  }
  if (grid != nullptr && kind != 0) {
    auto configure = [&](int32_t function, int32_t object, int32_t value) {
      Emit("#1B*o4W#09%fC%I1%fD%I1%fE%I1", {0, 0, function, object, value});
    };
    for (int16_t row = 0; row < 3; ++row) {
      configure(4, row, x[row]);
      if (kind == 2) configure(1, row, c[row]);
      configure(0, row, y[row]);
    }
    configure(2, 3, rawEdge != 0 ? 1 : 0);
    configure(3, 3, e);
    if (kind == 1) configure(1, 3, c[3]);
  }
  paletteSelected_ = kNoPalette;
  SelectPalette(1);
  paletteWritten_ = kNoPalette;
  paletteEntries_.clear();
  ForgetColours();
}
