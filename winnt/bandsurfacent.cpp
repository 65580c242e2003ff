// The band bitmap, its stepping and flushing, and the clip and path
// adapters of a rasterised call.
#include "winnt/bandsurfacent.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/engdraw.h"
#include "winnt/graphicsdevicent.h"

namespace {

// Split pages get band heights that are multiples of this, and it is also the smallest height of a
// band on such a page.
constexpr int32_t kBandMultiple = 16;
// The bitmap has this many rows below the band. They are erased along with it but lie outside the
// area that FlushBand sends.
constexpr int32_t kSpareRows = 10;
constexpr uint8_t kBankClip = 1;
constexpr uint32_t kUserMemory = 0x80;

uint32_t BitsOf(uint32_t format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 1;
  }
}

// Rows are padded to 32 bits: 100 pixels at 1 bit take 16 bytes, 10 pixels at 24 bits take 32. The
// product is formed in 64 bits so that wide pages do not overflow.
int64_t RowBytes(int32_t width, uint32_t format) { return (int64_t{BitsOf(format)} * width + 31) / 32 * 4; }

uint32_t WhiteOf(uint32_t format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 7;
    case BMF_8BPP: return 255;
    default: return 0xFFFFFF;
  }
}

// The band's colours when it is handed on as an image.
std::vector<uint32_t> PaletteOf(uint32_t format) {
  std::vector<uint32_t> colours;
  if (format == BMF_1BPP) colours = {0x000000, 0xFFFFFF};
  if (format == BMF_8BPP)
    for (uint32_t i = 0; i < 256; ++i) colours.push_back(i * 0x010101);
  return colours;
}

// Truncation is towards zero: 101 at 0.5 gives 50, and -101 gives -50. The limits keep the
// difference of two results within int32_t, so widths and heights can be computed from them.
int32_t Scaled(int32_t value, double factor) {
  const double v = std::trunc(value * factor);
  return static_cast<int32_t>(std::clamp(v, -1073741824.0, 1073741823.0));
}

}  // namespace

GBandSurfaceNT::GBandSurfaceNT() = default;

GBandSurfaceNT::~GBandSurfaceNT() {
  DeleteBandClip();
  if (scaledPath_ != nullptr) EngDeletePath(scaledPath_);
  DeleteBandBitmap();
}

// A height of 3300 rows gives a third of 1100, rounded down to 1088, and so four bands. A height
// of 40 gives 13, which rounds to 0 and is raised to 16, so three bands. A height of 10 stays one
// band, and banding remains 0.
int32_t GBandSurfaceNT::BandHeightFor(SIZEL size, uint32_t format, bool oneBand, int32_t* banding) {
  *banding = 0;
  const int32_t height = std::max(size.cy, 1);
  if (oneBand) return height;
  // A page of zero width would have rows of no bytes; the minimum of 1 keeps the division below
  // valid.
  const int64_t row = std::max<int64_t>(RowBytes(size.cx, format), 1);
  const int64_t h = (int64_t{height} * row / 3) / row;
  if (h >= height) return height;
  // A minimum keeps tiny pages from rounding to bands of no rows.
  const int32_t band = std::max<int32_t>(static_cast<int32_t>(h / kBandMultiple * kBandMultiple), kBandMultiple);
  if (band >= height) return height;
  *banding = 1;
  return band;
}

void GBandSurfaceNT::ComputeBandHeight() {
  // Banding is decided at set-up: a page the engine does not drive band by
  // band stays one band, whatever its scale.
  int32_t splits = 0;
  // The split result is dropped on purpose: banding_ keeps the value from set-up, even if a
  // smaller scale now fits the page into one band.
  bandHeight_ = BandHeightFor(scaledSize_, format_, singleBand_ != 0 || banding_ == 0, &splits);
  const int32_t height = std::max(scaledSize_.cy, 1);
  // The count is rounded up so that a short last band is included: 3300 rows in bands of 1088 make
  // 4.
  bandCount_ = (height + bandHeight_ - 1) / bandHeight_;
}

int32_t GBandSurfaceNT::Setup(GGraphicsDeviceNT* owner, HDEV engineDevice, SIZEL pageSize, uint32_t format,
                              int32_t singleBand) {
  // The bitmap is made again at the first band: one kept from an earlier
  // set-up may have the size of an earlier page scale.
  DeleteBandBitmap();
  owner_ = owner;
  engineDevice_ = engineDevice;
  format_ = format;
  pageSize_ = pageSize;
  scaledSize_ = pageSize;
  singleBand_ = singleBand;
  scaleX_ = scaleY_ = savedX_ = savedY_ = 1.0;
  bandHeight_ = BandHeightFor(scaledSize_, format_, singleBand != 0, &banding_);
  bandCount_ = (std::max(scaledSize_.cy, 1) + bandHeight_ - 1) / bandHeight_;
  bandNumber_ = 0;
  pageOpen_ = 0;
  return banding_;
}

void GBandSurfaceNT::DeleteBandBitmap() {
  if (surface_ != nullptr) EngUnlockSurface(surface_);
  surface_ = nullptr;
  if (bitmap_ != nullptr) EngDeleteSurface(bitmap_);
  bitmap_ = nullptr;
}

// Only the set-up values are taken over; this object makes its own bitmap later. A source that was
// not set up completely is ignored and leaves this object unchanged.
void GBandSurfaceNT::Adopt(GGraphicsDeviceNT* owner, const GBandSurfaceNT& other) {
  if (other.pageSize_.cx != 0 && other.pageSize_.cy != 0 && other.format_ != 0 && other.engineDevice_ != nullptr)
    Setup(owner, other.engineDevice_, other.pageSize_, other.format_, other.singleBand_);
}

// Factors are compared at float precision, so a difference in the last digits of a double does not
// throw away the bitmap.
bool GBandSurfaceNT::SameFactors(const Factors& scale) const {
  return static_cast<float>(static_cast<double>(scale.first)) == static_cast<float>(static_cast<double>(scaleX_)) &&
         static_cast<float>(static_cast<double>(scale.second)) == static_cast<float>(static_cast<double>(scaleY_));
}

// The bitmap is dropped because its size depends on the scale, so a caller must create it again
// before drawing; StartPage and NextBand do this. A tiny factor still leaves a page of at least 1
// x 1.
void GBandSurfaceNT::ApplyScale(const Factors& scale) {
  scaleX_ = savedX_ = scale.first;
  scaleY_ = savedY_ = scale.second;
  scaledSize_ = SIZEL{std::max(Scaled(pageSize_.cx, scaleX_), 1), std::max(Scaled(pageSize_.cy, scaleY_), 1)};
  DeleteBandBitmap();
  ComputeBandHeight();
}

// With engine-driven bands this only prepares scale and bitmap, and the bands are opened by
// NextBand. Otherwise the single band is opened here and stays open until EndPage.
int32_t GBandSurfaceNT::StartPage(const Factors& scale) {
  if (banding_ != 0) {
    if (!SameFactors(scale)) ApplyScale(scale);
    if (bitmap_ == nullptr) CreateBandBitmap();
    return kBandOpened;
  }
  // One band: the band height follows the scale before the band opens.
  if (!SameFactors(scale)) ApplyScale(scale);
  pageOpen_ = 1;
  bandNumber_ = 0;
  POINTL origin;
  return NextBand(&origin, scale);
}

// The single band has number 1 of 1, so this step flushes it and returns to number 0. A second
// call finds pageOpen_ clear and sends nothing.
int32_t GBandSurfaceNT::EndPage(const Factors& scale) {
  if (banding_ != 0 || pageOpen_ == 0) return kBandOpened;
  pageOpen_ = 0;
  POINTL origin;
  return NextBand(&origin, scale);
}

// bandNumber_ is 0 when no band is open, otherwise it counts from 1. With four bands, the first
// call opens band 1, the next three flush one band and open another, and the fifth flushes band 4,
// answers kBandPastLast and sets the origin to (-1, -1).
int32_t GBandSurfaceNT::NextBand(POINTL* origin, const Factors& scale) {
  int32_t answer = kBandOpened;
  if (bandNumber_ == 0) {
    answer = kBandFirst;
    if (!SameFactors(scale)) ApplyScale(scale);
    if (bitmap_ == nullptr) CreateBandBitmap();
    bandNumber_ = 1;
  } else {
    FlushBand();
    if (bandNumber_ >= bandCount_) {
      answer = kBandPastLast;
      bandNumber_ = 0;
    } else {
      ++bandNumber_;
    }
  }
  POINTL at{-1, -1};
  if (bandNumber_ > 0) {
    // The band's place on the page, in the page's own (unscaled) pixels.
    const double sy = scaleY_;
    at.x = 0;
    // Band rows are divided by the scale to get page rows: band 2 with height 1088 at factor 0.5
    // starts at page row 2176.
    at.y = static_cast<int32_t>(std::trunc((bandNumber_ - 1) * static_cast<double>(bandHeight_) / (sy != 0 ? sy : 1.0)));
    // Erasing comes after the number has changed, because the rows needed depend on which band is
    // now open.
    EraseBand();
  }
  if (origin != nullptr) *origin = at;
  return answer;
}

int32_t GBandSurfaceNT::BandInfo(void*, SIZEL* pageSize, int32_t* scaledWidth, int32_t* scaledHeight) {
  // From here on IsScaled answers false, so rectangles, paths and clips pass unscaled, while the
  // factors and scaled size keep their values.
  scalingOff_ = 1;
  if (pageSize != nullptr) {
    *pageSize = pageSize_;
    const double sy = scaleY_;
    // The band height is given in page rows, with one row added before the division so that
    // truncation does not report too few.
    pageSize->cy = static_cast<int32_t>((bandHeight_ + 1) / (sy != 0 ? sy : 1.0));
  }
  if (scaledWidth != nullptr) *scaledWidth = scaledSize_.cx;
  if (scaledHeight != nullptr) *scaledHeight = scaledSize_.cy;
  return kBandOpened;
}

void GBandSurfaceNT::CreateBandBitmap() {
  DeleteBandBitmap();
  bandRect_ = RECTL{0, 0, scaledSize_.cx, bandHeight_};
  const int64_t row = RowBytes(scaledSize_.cx, format_);
  // The engine takes the row size as a 32-bit value, so a wider row leaves the surface without a
  // bitmap, and GetSurface then answers null.
  if (row <= 0 || row > 0x7FFFFFFF) return;
  const SIZEL size{scaledSize_.cx, bandHeight_ + kSpareRows};
  HBITMAP bitmap = EngCreateBitmap(size, static_cast<int32_t>(row), format_, BMF_TOPDOWN | BMF_NOZEROINIT, nullptr);
  if (bitmap == nullptr)
    bitmap = EngCreateBitmap(size, static_cast<int32_t>(row), format_, BMF_TOPDOWN | BMF_NOZEROINIT | kUserMemory, nullptr);
  if (bitmap == nullptr) return;
  EngAssociateSurface(bitmap, engineDevice_, 0);
  bitmap_ = bitmap;
  surface_ = EngLockSurface(bitmap);
  // The bitmap is created without being zeroed, so its contents are unknown and no row may count
  // as white yet.
  whiteRows_ = 0;
  EraseBand();
}

void GBandSurfaceNT::EraseBand() {
  dirty_ = 0;
  if (surface_ == nullptr) return;
  const int32_t height = surface_->sizlBitmap.cy;
  // The open band's rows of the page and the spare rows; all rows outside a band.
  int32_t needed = height;
  // A last band that starts at row 3264 of 3300 needs 36 rows plus the 10 spare ones, so 46 rows
  // instead of the full bitmap.
  if (bandNumber_ > 0) needed = std::clamp(std::min(bandHeight_, scaledSize_.cy - BandTop()) + kSpareRows, 0, height);
  if (whiteRows_ >= needed) return;
  // Rows above whiteRows_ are still white, so erasing starts there. MarkDirty sets it to 0, which
  // makes a drawn band erase from the top.
  RECTL rows{0, whiteRows_, surface_->sizlBitmap.cx, needed};
  EngEraseSurface(surface_, &rows, WhiteOf(format_));
  whiteRows_ = needed;
}

void GBandSurfaceNT::FlushBand() {
  if (surface_ == nullptr || owner_ == nullptr) return;
  // The band goes to its own rows of the scaled page. The last one is cut at the page end: band 4
  // of height 1088 covers 3264 to 3300, not 4352.
  RECTL destination{0, (bandNumber_ - 1) * bandHeight_, surface_->sizlBitmap.cx,
                    std::min(bandNumber_ * bandHeight_, scaledSize_.cy)};
  if (destination.top >= destination.bottom) return;
  const RECTL saved = bandRect_;
  // While the owner draws, bandRect_ holds the place on the page rather than the bitmap's own
  // area; it is put back before the next drawing call clamps against it.
  bandRect_ = destination;
  CLIPOBJ* clip = BandClip(destination);
  if (dirty_ != 0) {
    XLATEOBJ* xlate = EngCreateXlate(PaletteOf(format_));
    POINTL from{0, 0};
    // Source AND destination: white band pixels leave the page as it is.
    owner_->BitBlt(surface_, nullptr, clip, xlate, &destination, &from, nullptr, nullptr, nullptr, 0x8888);
    EngDeleteXlate(xlate);
  }
  DeleteBandClip();
  bandRect_ = saved;
}

// Each drawing call starts here, before any clip or path is prepared: the records that
// RestoreCallerState relies on are cleared, and would be lost if this ran later.
SURFOBJ* GBandSurfaceNT::GetSurface() {
  clipNarrowed_ = 0;
  narrowed_ = nullptr;
  scaledPath_ = nullptr;
  return bandNumber_ > 0 ? surface_ : nullptr;
}

bool GBandSurfaceNT::IsScaled() const {
  return scalingOff_ == 0 && (static_cast<double>(scaleX_) != 1.0 || static_cast<double>(scaleY_) != 1.0);
}

// On success the caller's pointer refers to a copy owned by this object, which lives until
// RestoreCallerState. A 0 means that the path is unchanged, so no unit scale may be pushed for it.
int32_t GBandSurfaceNT::ScalePath(PATHOBJ** path) {
  if (nesting_ > 0 || path == nullptr || *path == nullptr || !IsScaled()) return 0;
  PATHOBJ* scaled = EngCreatePath();
  if (scaled == nullptr) return 0;
  const double sx = scaleX_, sy = scaleY_;
  PATHOBJ_vEnumStart(*path);
  PATHDATA data;
  bool more = true;
  // Starting as true makes the first run begin with a move, even if its flags do not mark a new
  // subpath.
  bool ended = true;
  std::vector<POINTFIX> points;
  while (more) {
    more = PATHOBJ_bEnum(*path, &data) != 0;
    if (data.count == 0 || data.pptfx == nullptr) continue;
    points.assign(data.pptfx, data.pptfx + data.count);
    for (POINTFIX& p : points) {
      // The points are fixed-point values with 4 fraction bits, and scaling works on them
      // directly: 160, which is pixel 10, becomes 80, pixel 5, at factor 0.5.
      p.x = Scaled(p.x, sx);
      p.y = Scaled(p.y, sy);
    }
    size_t first = 0;
    // The engine may deliver one subpath in several runs. A continuing run has no starting point
    // of its own, so all its points are drawn on from the current position.
    if ((data.flags & PD_BEGINSUBPATH) || ended) {
      PATHOBJ_bMoveTo(scaled, points[0]);
      first = 1;
    }
    const auto rest = static_cast<uint32_t>(points.size() - first);
    if (rest > 0) {
      if (data.flags & PD_BEZIERS) PATHOBJ_bPolyBezierTo(scaled, points.data() + first, rest);
      else PATHOBJ_bPolyLineTo(scaled, points.data() + first, rest);
    }
    if (data.flags & PD_CLOSEFIGURE) PATHOBJ_bCloseFigure(scaled);
    ended = (data.flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) != 0;
  }
  if (scaledPath_ != nullptr) EngDeletePath(scaledPath_);
  scaledPath_ = scaled;
  *path = scaled;
  return 1;
}

void GBandSurfaceNT::PushUnitScale() {
  ++nesting_;
  scaleX_ = scaleY_ = 1.0;
}

// Pushes may nest; the page's factors come back with the outermost pop, and an extra pop does
// nothing.
void GBandSurfaceNT::PopScale() {
  if (nesting_ > 0 && --nesting_ == 0) {
    scaleX_ = savedX_;
    scaleY_ = savedY_;
  }
}

int32_t GBandSurfaceNT::ScaleRect(RECTL* rect) const {
  if (rect == nullptr || !IsScaled()) return 0;
  const double sx = scaleX_, sy = scaleY_;
  *rect = RECTL{Scaled(rect->left, sx), Scaled(rect->top, sy), Scaled(rect->right, sx), Scaled(rect->bottom, sy)};
  return 1;
}

// Works in the band bitmap's coordinates, which start at 0. For a band 1088 rows high, rows 1000
// to 1200 become 1000 to 1088. A 0 means that nothing is left.
int32_t GBandSurfaceNT::ClampToBand(RECTL* rect) const {
  rect->left = std::max(rect->left, 0);
  rect->top = std::max(rect->top, 0);
  rect->right = std::min(rect->right, bandRect_.right);
  rect->bottom = std::min(rect->bottom, bandRect_.bottom);
  return rect->left < rect->right && rect->top < rect->bottom ? 1 : 0;
}

// One clip object is reused and moved, so a pointer from an earlier call shows the new rectangle
// too, and it is gone after DeleteBandClip.
CLIPOBJ* GBandSurfaceNT::BandClip(const RECTL& rect) {
  if (bandClip_ == nullptr) bandClip_ = EngCreateClip({rect});
  if (bandClip_ != nullptr) {
    bandClip_->rclBounds = rect;
    bandClip_->iDComplexity = DC_RECT;
    bandClip_->fjOptions |= kBankClip;
  }
  return bandClip_;
}

void GBandSurfaceNT::DeleteBandClip() {
  if (bandClip_ != nullptr) EngDeleteClip(bandClip_);
  bandClip_ = nullptr;
}

int32_t GBandSurfaceNT::PrepareClip(CLIPOBJ** clip) {
  if (clip == nullptr) return 0;
  if (*clip == nullptr || (*clip)->iDComplexity == DC_TRIVIAL) {
    CLIPOBJ* band = BandClip(bandRect_);
    if (band == nullptr) return 0;
    *clip = band;
    return 1;
  }
  CLIPOBJ* c = *clip;
  // A clip that lies entirely above or below the band is refused before anything in it is changed.
  if (c->rclBounds.top >= bandRect_.bottom || c->rclBounds.bottom <= 0) return 0;
  // The caller's clip is narrowed in place, so its whole header is saved first. RestoreCallerState
  // must follow a successful call, or the caller would keep the band's bounds.
  savedHeader_ = *c;
  narrowed_ = c;
  clipNarrowed_ = 1;
  c->fjOptions |= kBankClip;
  // Bounds that end up empty are put back at once, so a 0 leaves nothing to restore.
  if (ClampToBand(&c->rclBounds) == 0) {
    *c = savedHeader_;
    clipNarrowed_ = 0;
    narrowed_ = nullptr;
    return 0;
  }
  return 1;
}

void GBandSurfaceNT::RestoreCallerState() {
  if (clipNarrowed_ != 0 && narrowed_ != nullptr) *narrowed_ = savedHeader_;
  clipNarrowed_ = 0;
  narrowed_ = nullptr;
  if (scaledPath_ != nullptr) EngDeletePath(scaledPath_);
  scaledPath_ = nullptr;
  DeleteBandClip();
}

// ---- clip pieces ----

GBandClipIterator::GBandClipIterator(GBandSurfaceNT& band, CLIPOBJ** clip) : band_(band), clip_(clip) {
  CLIPOBJ* c = clip != nullptr ? *clip : nullptr;
  const RECTL area = band.BandRect();
  const bool inside = c != nullptr && c->rclBounds.left >= area.left && c->rclBounds.top >= area.top &&
                      c->rclBounds.right <= area.right && c->rclBounds.bottom <= area.bottom;
  // On a scaled band a clip with real bounds has to be cut up, since its rectangles are in page
  // pixels. Unscaled, a rectangle can be narrowed through its bounds alone, and a complex clip
  // passes whole if it already lies inside the band.
  direct_ = c == nullptr || c->iDComplexity == DC_TRIVIAL ||
            (!band.IsScaled() && (c->iDComplexity == DC_RECT || inside));
  if (direct_) {
    draw_ = clip != nullptr && band.PrepareClip(clip) != 0;
    return;
  }
  // Right-down order delivers the rectangles of a row one after another, which is why comparing
  // with just the last held rectangle is enough for merging.
  CLIPOBJ_cEnumStart(c, 0, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  bool pending = false;
  RECTL held{};
  auto emit = [&](RECTL r) {
    if (band_.ClampToBand(&r) != 0) pieces_.push_back(r);
  };
  // Laid out like the engine's rectangle batch with room for one entry, so each call yields at
  // most one rectangle.
  struct {
    uint32_t c;
    RECTL arcl[1];
  } one;
  bool more = true;
  while (more) {
    more = CLIPOBJ_bEnum(c, sizeof one, reinterpret_cast<uint32_t*>(&one)) != 0;
    if (one.c == 0) continue;
    RECTL r = one.arcl[0];
    // A narrowed clip keeps to its bounds.
    r.left = std::max(r.left, c->rclBounds.left);
    r.top = std::max(r.top, c->rclBounds.top);
    r.right = std::min(r.right, c->rclBounds.right);
    r.bottom = std::min(r.bottom, c->rclBounds.bottom);
    band_.ScaleRect(&r);
    // Rectangles that truncation has emptied, or that miss the band, are dropped before they can
    // disturb the merging.
    if (r.left >= r.right || r.top >= r.bottom || r.top >= area.bottom || r.bottom <= area.top) continue;
    // Neighbours with the same top that touch or overlap become one: 0 to 50 and 50 to 90 give 0
    // to 90. Fewer pieces mean fewer runs of the drawing routine.
    if (pending && r.top == held.top && r.left <= held.right && r.right >= held.left) {
      held.left = std::min(held.left, r.left);
      held.right = std::max(held.right, r.right);
      held.bottom = std::max(held.bottom, r.bottom);
      continue;
    }
    if (pending) emit(held);
    held = r;
    pending = true;
  }
  // The last rectangle is still held when the enumeration ends and has to be emitted here.
  if (pending) emit(held);
}

GBandClipIterator::~GBandClipIterator() {
  band_.DeleteBandClip();
  if (own_ != nullptr) EngDeleteClip(own_);
}

// A direct clip is handed out once. Otherwise the same clip object is moved from piece to piece,
// so a returned pointer is good only until the next call.
CLIPOBJ* GBandClipIterator::Next() {
  if (direct_) {
    if (!draw_) return nullptr;
    draw_ = false;
    return *clip_;
  }
  if (next_ >= pieces_.size()) return nullptr;
  const RECTL r = pieces_[next_++];
  if (own_ == nullptr) own_ = EngCreateClip({r});
  if (own_ == nullptr) return nullptr;
  own_->rclBounds = r;
  own_->iDComplexity = DC_RECT;
  own_->fjOptions |= 1;
  return own_;
}
