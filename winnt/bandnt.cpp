// The device's banding operations, thin forwarders to its band surface, and
// the blits whose target is an engine bitmap, drawn by the engine's own
// routines.
#include "platform/engine/engdraw.h"
#include "winnt/graphicsdevicent.h"

// The factors are width first, then height. A page without scaling gives 1.0 for both, so the band
// surface needs no separate case for it.
GBandSurfaceNT::Factors GGraphicsDeviceNT::PageFactors() const {
  if (!IsPageScaled()) return {GReal(1.0), GReal(1.0)};
  const GPeripheral::Scale scale = GetPageScale();
  return {scale.first, scale.second};
}

int32_t GGraphicsDeviceNT::StartBanding(POINTL* origin) {
  // A refused call leaves the band and page state untouched and records the error code for the
  // caller.
  if (uint16_t code = CheckCallOrder(kCallStartBanding); code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  // Banding may come instead of the page start: the page is started first.
  if (!IsPageOpen() && StartPage(EngLockSurface(surface_)) == 0) return 0;
  // Number 0 makes the next step take its first-band branch, which opens band 1 without flushing
  // an earlier one.
  band_.ResetBandNumber();
  band_.NextBand(origin, PageFactors());
  bandPage_ = 1;
  return 1;
}

int32_t GGraphicsDeviceNT::NextBand(POINTL* origin) {
  if (uint16_t code = CheckCallOrder(kCallNextBand); code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  // Each call flushes the band just replayed. Past the last one the page itself is sent, and the
  // answer is that of SendPage; otherwise 1 tells the engine to replay the page for the band at
  // origin.
  if (band_.NextBand(origin, PageFactors()) == kBandPastLast) {
    bandPage_ = 0;
    return SendPage();
  }
  return 1;
}

int32_t GGraphicsDeviceNT::BandInfo(void* ignored, SIZEL* pageSize, int32_t* scaledWidth, int32_t* scaledHeight) {
  return band_.BandInfo(ignored, pageSize, scaledWidth, scaledHeight) == kBandOpened ? 1 : 0;
}

int32_t GGraphicsDeviceNT::BitBltOnBitmap(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                          XLATEOBJ* xlate, RECTL* destination, POINTL* sourcePoint, int32_t width,
                                          int32_t height, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* origin,
                                          uint32_t rop4) {
  if (destination == nullptr) return 1;
  // Width and height are the source's size. If they differ from the destination, as with 200 x 100
  // going into 100 x 50, the band is scaled and the source has to be resampled.
  const bool stretched = destination->right - destination->left != width || destination->bottom - destination->top != height;
  if (source != nullptr && sourcePoint != nullptr && stretched) {
    // A source point of (10, 20) with size 200 x 100 gives the rectangle 10, 20, 210, 120.
    RECTL from{sourcePoint->x, sourcePoint->y, sourcePoint->x + width, sourcePoint->y + height};
    return EngStretchBlt(target, source, mask, clip, xlate, nullptr, nullptr, destination, &from, maskPoint, HALFTONE);
  }
  // Without a source there is nothing to resample: the brush simply covers the destination,
  // whatever its scale.
  return EngBitBlt(target, source, mask, clip, xlate, destination, sourcePoint, maskPoint, brush, origin, rop4);
}

int32_t GGraphicsDeviceNT::StretchBltOnBitmap(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                              XLATEOBJ* xlate, RECTL* destination, RECTL* sourceRect,
                                              POINTL* maskPoint, uint32_t mode) {
  return EngStretchBlt(target, source, mask, clip, xlate, nullptr, nullptr, destination, sourceRect, maskPoint, mode);
}

int32_t GGraphicsDeviceNT::CopyBitsOnBitmap(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                            RECTL* destination, POINTL* sourcePoint, int32_t width, int32_t height) {
  // 0xCCCC copies the source under both mask values, so neither a mask nor a brush is needed.
  return BitBltOnBitmap(target, source, nullptr, clip, xlate, destination, sourcePoint, width, height, nullptr,
                        nullptr, nullptr, 0xCCCC);
}
