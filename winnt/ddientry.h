// The graphics library's front door: DrvEnableDriver and DrvDisableDriver,
// the table of 26 DDI functions handed to the engine, the record the engine
// keeps for every enabled PDEV, and RouteDrawCall, which decides for each
// drawing call whether the device draws it, the engine draws it on a surface
// that is not the device's, or the engine draws it into the band bitmap.
//
// Each entry finds the device behind its surface or PDEV and forwards the
// call; a call on a surface of no device answers 0. Exceptions never leave an
// entry: the entry answers its failure value.
#pragma once

#include <cstdint>

#include "platform/engine/engobj.h"
#include "platform/os/spooler.h"
#include "winnt/export.h"

class GGraphicsDeviceNT;

// The engine's record of one enabled PDEV.
struct DriverPDEV {
  int32_t serverHandle = 0;
  GGraphicsDeviceNT* device = nullptr;
  HPALETTE palette = nullptr;
};

// What DrvEnableDriver hands back.
struct DRVFN {
  uint32_t iFunc = 0;
  void* pfn = nullptr;
};
struct DRVENABLEDATA {
  uint32_t iDriverVersion = 0;
  uint32_t c = 0;
  const DRVFN* pdrvfn = nullptr;
};

inline constexpr uint32_t kDriverVersion = 0x20000;
inline constexpr uint32_t kDdiFunctionCount = 26;
inline constexpr uint32_t kEnableDataMinimum = 12;

// The engine's published function indices.
enum DdiIndex : uint32_t {
  INDEX_DrvEnablePDEV = 0,
  INDEX_DrvCompletePDEV = 1,
  INDEX_DrvDisablePDEV = 2,
  INDEX_DrvEnableSurface = 3,
  INDEX_DrvDisableSurface = 4,
  INDEX_DrvResetPDEV = 7,
  INDEX_DrvRealizeBrush = 12,
  INDEX_DrvDitherColor = 13,
  INDEX_DrvStrokePath = 14,
  INDEX_DrvFillPath = 15,
  INDEX_DrvStrokeAndFillPath = 16,
  INDEX_DrvPaint = 17,
  INDEX_DrvBitBlt = 18,
  INDEX_DrvCopyBits = 19,
  INDEX_DrvStretchBlt = 20,
  INDEX_DrvTextOut = 23,
  INDEX_DrvEscape = 24,
  INDEX_DrvDrawEscape = 25,
  INDEX_DrvSendPage = 32,
  INDEX_DrvStartPage = 33,
  INDEX_DrvEndDoc = 34,
  INDEX_DrvStartDoc = 35,
  INDEX_DrvDestroyFont = 43,
  INDEX_DrvFontManagement = 47,
  INDEX_DrvStartBanding = 57,
  INDEX_DrvNextBand = 58,
};

// The kind of a drawing call and the answer of RouteDrawCall.
enum DrawKind : int32_t { kDrawNone = 0, kDrawText = 2, kDrawBrush = 3, kDrawPath = 4, kDrawPaint = 5 };
enum DrawRoute : int32_t { kRouteDevice = 0, kRouteEngine = 1, kRouteBand = 2, kRouteNoBand = 4 };

DrawRoute RouteDrawCall(GGraphicsDeviceNT* device, SURFOBJ** surface, DrawKind kind);

// The process-wide word DrvFontManagement answers without a surface: whether
// the generator of the last PDEV enabled is PostScript. With several printers
// active it belongs to whichever PDEV was enabled last.
void SetLastPdevPostScript(int32_t flag);

// Entry points (engine signatures; DEVMODE, strings and handles as the
// engine stand-in has them).
PRN_GFX_EXPORT int32_t DrvEnableDriver(uint32_t engineVersion, uint32_t size, DRVENABLEDATA* data);
PRN_GFX_EXPORT void DrvDisableDriver();

// The DDI functions, reached through the table.
using PFN_DrvEnablePDEV = DriverPDEV* (*)(const uint8_t* devmode, const char16_t* logicalAddress,
                                          uint32_t patternCount, HSURF* patterns, uint32_t capsSize,
                                          GDIINFO* gdiInfo, uint32_t devInfoSize, DEVINFO* devInfo, HDEV engineDevice,
                                          const char16_t* deviceName, PrinterHandle printer);
using PFN_DrvResetPDEV = int32_t (*)(DriverPDEV* oldPdev, DriverPDEV* newPdev);
using PFN_DrvCompletePDEV = void (*)(DriverPDEV* pdev, HDEV engineDevice);
using PFN_DrvDisablePDEV = void (*)(DriverPDEV* pdev);
using PFN_DrvEnableSurface = HSURF (*)(DriverPDEV* pdev);
using PFN_DrvDisableSurface = void (*)(DriverPDEV* pdev);
using PFN_DrvStartDoc = int32_t (*)(SURFOBJ* surface, const char16_t* documentName, uint32_t jobId);
using PFN_DrvEndDoc = int32_t (*)(SURFOBJ* surface, uint32_t flags);
using PFN_DrvStartPage = int32_t (*)(SURFOBJ* surface);
using PFN_DrvSendPage = int32_t (*)(SURFOBJ* surface);
using PFN_DrvStartBanding = int32_t (*)(SURFOBJ* surface, POINTL* origin);
using PFN_DrvNextBand = int32_t (*)(SURFOBJ* surface, POINTL* origin);
using PFN_DrvTextOut = int32_t (*)(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                                  RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin,
                                  uint32_t mix);
using PFN_DrvStrokePath = int32_t (*)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                      BRUSHOBJ* brush, POINTL* origin, LINEATTRS* line, uint32_t mix);
using PFN_DrvFillPath = int32_t (*)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin,
                                    uint32_t mix, uint32_t options);
using PFN_DrvStrokeAndFillPath = int32_t (*)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                             BRUSHOBJ* pen, LINEATTRS* line, BRUSHOBJ* fill, POINTL* origin,
                                             uint32_t mix, uint32_t options);
using PFN_DrvPaint = int32_t (*)(SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, uint32_t mix);
using PFN_DrvBitBlt = int32_t (*)(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                  RECTL* destination, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                                  POINTL* origin, uint32_t rop4);
using PFN_DrvStretchBlt = int32_t (*)(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                      XLATEOBJ* xlate, void* colourAdjustment, POINTL* halftoneOrigin,
                                      RECTL* destination, RECTL* sourceRect, POINTL* maskPoint, uint32_t mode);
using PFN_DrvCopyBits = int32_t (*)(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                    RECTL* destination, POINTL* sourcePoint);
using PFN_DrvRealizeBrush = int32_t (*)(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                                        XLATEOBJ* xlate, uint32_t hatch);
using PFN_DrvDitherColor = uint32_t (*)(DriverPDEV* pdev, uint32_t mode, uint32_t rgb, uint32_t* dither);
using PFN_DrvFontManagement = uint32_t (*)(SURFOBJ* surface, FONTOBJ* font, uint32_t mode, uint32_t inSize,
                                           const void* in, uint32_t outSize, void* out);
using PFN_DrvEscape = uint32_t (*)(SURFOBJ* surface, uint32_t code, uint32_t inSize, const void* in, uint32_t outSize,
                                   void* out);
using PFN_DrvDrawEscape = uint32_t (*)(SURFOBJ* surface, uint32_t code, CLIPOBJ* clip, RECTL* rectangle,
                                       uint32_t inSize, const void* in);
using PFN_DrvDestroyFont = void (*)(FONTOBJ* font);
using PFN_DrvTextOut = int32_t (*)(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                                   RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin,
                                   uint32_t mix);

// The table as DrvEnableDriver hands it out (tests compare against it).
const DRVFN* DdiFunctionTable();
