// GBandSurfaceNT: the band bitmap of a rasterising device. Drawing calls that
// the job rasterises are drawn by the engine's own routines into an engine
// bitmap that holds one horizontal band of the page (at the page's scale);
// each finished band into which something was drawn is handed to the owning
// device's BitBlt as an image (white leaves the page untouched).
//
// A page that needs several bands is driven by the engine (StartBanding,
// NextBand) and replayed once per band; any other page is one band, flushed
// at the page end. Whether the engine drives the bands is decided once, when
// the surface is set up; a later page scale only changes the band height, so
// a page set up as one band stays one band of the scaled height and is never
// cut off. Bands are at least 16 rows high (the page height when smaller).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/classlib/flavour.h"
#include "platform/engine/engobj.h"

class GGraphicsDeviceNT;

inline constexpr int32_t kBandOpened = 10000;
inline constexpr int32_t kBandFirst = 10001;
inline constexpr int32_t kBandPastLast = 10002;

class GBandSurfaceNT {
 public:
  using Factors = std::pair<GReal, GReal>;

  GBandSurfaceNT();
  ~GBandSurfaceNT();
  GBandSurfaceNT(const GBandSurfaceNT&) = delete;
  GBandSurfaceNT& operator=(const GBandSurfaceNT&) = delete;

  // ---- set-up and pages ----
  int32_t Setup(GGraphicsDeviceNT* owner, HDEV engineDevice, SIZEL pageSize, uint32_t format, int32_t singleBand);
  void DisableBanding() { banding_ = 0; }
  bool IsBanding() const { return banding_ != 0; }
  void DeleteBandBitmap();
  void Adopt(GGraphicsDeviceNT* owner, const GBandSurfaceNT& other);
  int32_t StartPage(const Factors& scale);
  int32_t EndPage(const Factors& scale);
  int32_t NextBand(POINTL* origin, const Factors& scale);
  int32_t BandInfo(void* ignored, SIZEL* pageSize, int32_t* scaledWidth, int32_t* scaledHeight);
  void ResetBandNumber() { bandNumber_ = 0; }

  // ---- services for a rasterised call ----
  // The locked band surface while a band is open, else null.
  SURFOBJ* GetSurface();
  // Drawing may reach any row of the bitmap.
  void MarkDirty() {
    dirty_ = 1;
    whiteRows_ = 0;
  }
  bool IsScaled() const;
  int32_t ScalePath(PATHOBJ** path);
  void PushUnitScale();
  void PopScale();
  int32_t ScaleRect(RECTL* rect) const;
  int32_t ClampToBand(RECTL* rect) const;
  int32_t PrepareClip(CLIPOBJ** clip);
  void RestoreCallerState();
  int32_t BandTop() const { return bandNumber_ > 0 ? (bandNumber_ - 1) * bandHeight_ : 0; }
  // A single-rectangle clip of the band's own (bank clip), made or moved.
  CLIPOBJ* BandClip(const RECTL& rect);
  void DeleteBandClip();

  // ---- what tests and the device read ----
  int32_t BandHeight() const { return bandHeight_; }
  int32_t BandCount() const { return bandCount_; }
  int32_t BandNumber() const { return bandNumber_; }
  SIZEL ScaledSize() const { return scaledSize_; }
  RECTL BandRect() const { return bandRect_; }
  uint32_t Format() const { return format_; }
  bool IsDirty() const { return dirty_ != 0; }

  // Rows per band for a page: a third of the page's bytes, in multiples of
  // 16 rows, at least 16 rows (the height when smaller); the height itself
  // when the page is one band.
  static int32_t BandHeightFor(SIZEL size, uint32_t format, bool oneBand, int32_t* banding);

 private:
  void ComputeBandHeight();
  void CreateBandBitmap();
  void EraseBand();
  void FlushBand();
  bool SameFactors(const Factors& scale) const;
  void ApplyScale(const Factors& scale);

  HDEV engineDevice_ = nullptr;
  GGraphicsDeviceNT* owner_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  CLIPOBJ* bandClip_ = nullptr;
  RECTL bandRect_;
  CLIPOBJ* narrowed_ = nullptr;
  CLIPOBJ savedHeader_;
  int32_t clipNarrowed_ = 0;
  PATHOBJ* scaledPath_ = nullptr;
  int32_t banding_ = 0;
  int32_t pageOpen_ = 0;
  int32_t singleBand_ = 0;
  int32_t scalingOff_ = 0;
  SIZEL pageSize_;
  SIZEL scaledSize_;
  int32_t bandHeight_ = 0;
  uint32_t format_ = 0;
  int32_t bandNumber_ = 0;
  int32_t bandCount_ = 0;
  int32_t nesting_ = 0;
  GReal scaleX_ = 1.0;
  GReal scaleY_ = 1.0;
  GReal savedX_ = 1.0;
  GReal savedY_ = 1.0;
  int32_t dirty_ = 0;
  // Rows from the top of the bitmap known to be white: a band erases only
  // the rows it sends that drawing may have reached, so a band with nothing
  // drawn before it (or the short last band of a page) costs no erasing.
  int32_t whiteRows_ = 0;
};

// The clip pieces of a rasterised call on the band: the caller's clip itself
// when it can be narrowed to the band in place, else its rectangles scaled,
// merged along their rows and clamped to the band, one at a time.
class GBandClipIterator {
 public:
  GBandClipIterator(GBandSurfaceNT& band, CLIPOBJ** clip);
  ~GBandClipIterator();
  GBandClipIterator(const GBandClipIterator&) = delete;
  GBandClipIterator& operator=(const GBandClipIterator&) = delete;
  CLIPOBJ* Next();

 private:
  GBandSurfaceNT& band_;
  CLIPOBJ** clip_;
  bool direct_ = false;
  bool draw_ = false;
  std::vector<RECTL> pieces_;
  size_t next_ = 0;
  CLIPOBJ* own_ = nullptr;
};
