// DrvEnableDriver/DrvDisableDriver, the DDI table and its thin entries.
//
// DrvEnableDriver builds the library's process-wide state step by step and
// undoes the steps already done when one fails, the same way DrvDisableDriver
// takes it down, so a failed enable leaks nothing and can be retried.
//
// The PJL writer and the PCL XL generator ask the job object that produced a
// document what its job is; in this library that is always a device, which
// answers for its own job, so printers printing at once never see each
// other's job.
#include "winnt/ddientry.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "core/newhndlr.h"
#include "platform/os/module.h"
#include "core/provider.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/pjl.h"
#include "pdl/postscript/postscript.h"
#include "platform/engine/engprinter.h"
#include "settings/drvrsrvr.h"
#include "platform/engine/engdraw.h"
#include "winnt/banddraw.h"
#include "winnt/drawfallback.h"
#include "winnt/graphicsdevicent.h"
#include "winnt/kmfileprovider.h"
#include "winnt/kmruntime.h"
#include "winnt/ntfntmtr.h"
#include "winnt/osfactorynt.h"
#include "winnt/spoolnt.h"
#include "winnt/ttffilent.h"
#include "winnt/ttflpoolnt.h"

namespace {

constexpr uint32_t kMinimumEngineVersion = 0x20000;
constexpr size_t kMemoryReserve = 1024;
constexpr uint32_t kEngineOutOfMemory = 8;
// What a path call that failed answers (its FALSE hands the path back).
constexpr int32_t kDdiError = -1;

std::atomic<int32_t> gLastPdevPostScript{0};
GSpoolerProvider* gSpooler = nullptr;

// How far DrvEnableDriver got, so that a failure or DrvDisableDriver undoes
// exactly those steps.
enum EnableStep : int32_t { kNothing, kRuntime, kFactory, kFiles, kReserve, kServer, kQueries, kSpooler };
EnableStep gEnabled = kNothing;

bool QueryDeviceJob(GDevice* job, GPjlJobFacts* facts) {
  auto* device = dynamic_cast<GGraphicsDeviceNT*>(job);
  if (device == nullptr || facts == nullptr) return false;
  *facts = device->JobFacts();
  return true;
}

uint32_t AppFlagsOfDevice(const GDevice* job) { return job != nullptr ? job->GetAppFlags() : 0; }

// Runs a teardown step; a step that throws leaves the others to run.
template <typename F>
void Quietly(F&& step) {
  try {
    step();
  } catch (...) {
  }
}

// Each step runs whatever an earlier one met: memory may be short just then.
void TearDown(EnableStep reached) {
  if (reached >= kSpooler) {
    Quietly([] { GetProviderRegistry().Unregister(kSpoolProviderName); });
    delete gSpooler;
    gSpooler = nullptr;
  }
  if (reached >= kQueries) {
    GPJL::SetJobQuery(nullptr);
    GKestrin::SetApplicationFlagsQuery(nullptr);
    GPostScript::SetApplicationFlagsQuery(nullptr);
  }
  if (reached >= kServer) {
    if (GDriverServer* server = GetDriverServer()) {
      Quietly([server] { server->FlushCache(); });
      Quietly([server] { server->ReleaseAll(); });
    }
    Quietly([] { DeleteDriverServer(); });
    // After the server: its fonts hold handles on the pool's readers.
    Quietly([] { GTTFontPool::DeleteInstance(); });
  }
  if (reached >= kReserve) Quietly([] { RemoveNewHandler(); });
  if (reached >= kFiles) Quietly([] { RemoveKernelFiles(); });
  if (reached >= kFactory) Quietly([] { DeleteOSFactory(); });
  if (reached >= kRuntime) Quietly([] { DriverRuntimeStop(); });
}

bool EnableSteps(uint32_t engineVersion, uint32_t size, DRVENABLEDATA* data) {
  DriverRuntimeStart();
  gEnabled = kRuntime;
  if (engineVersion < kMinimumEngineVersion || size < kEnableDataMinimum || data == nullptr) return false;
  data->iDriverVersion = kDriverVersion;
  data->c = kDdiFunctionCount;
  data->pdrvfn = DdiFunctionTable();
  GOSFactory* factory = CreateOSFactoryNT();
  if (factory == nullptr) return false;
  gEnabled = kFactory;
  factory->SetEngineVersion(engineVersion);
  // Files open only through the library's own layer, inside the host's directories.
  if (!InstallKernelFiles(factory->GetTempDirectory(nullptr))) return false;
  gEnabled = kFiles;
  InstallNewHandler(kMemoryReserve);
  gEnabled = kReserve;
  CreateDriverServer();
  if (GetDriverServer() == nullptr) return false;
  gEnabled = kServer;
  if (GTTFontPoolNT::CreateInstance() == nullptr) return false;
  GPJL::SetJobQuery(&QueryDeviceJob);
  GKestrin::SetApplicationFlagsQuery(&AppFlagsOfDevice);
  GPostScript::SetApplicationFlagsQuery(&AppFlagsOfDevice);
  gEnabled = kQueries;
  // Without a spool provider no document could print: the enable fails.
  gSpooler = new (std::nothrow) GSpoolerProvider;
  if (gSpooler == nullptr) return false;
  if (GetProviderRegistry().Register(gSpooler, kSpoolProviderName) != 0) {
    delete gSpooler;
    gSpooler = nullptr;
    return false;
  }
  gEnabled = kSpooler;
  return true;
}

// The device behind a surface: none for a surface that is not the device
// surface or that has no PDEV.
GGraphicsDeviceNT* DeviceOfSurface(SURFOBJ* surface) {
  SURFOBJ* copy = surface;
  if (surface == nullptr || RouteDrawCall(nullptr, &copy, kDrawNone) == kRouteEngine) return nullptr;
  auto* pdev = static_cast<DriverPDEV*>(surface->dhpdev);
  return pdev != nullptr ? pdev->device : nullptr;
}

// Runs an entry's body; nothing it throws leaves the library. Exhausted
// memory gives the caller the out-of-memory reason. A call of a job that
// threw may have lost part of a page: the job fails rather than print it.
template <typename F>
auto Guarded(F&& body, decltype(body()) failure, GGraphicsDeviceNT* job = nullptr) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    EngSetLastError(kEngineOutOfMemory);
  } catch (...) {
  }
  if (job != nullptr) job->AbandonJob();
  return failure;
}

// ---- PDEV entries ----

DriverPDEV* DrvEnablePDEV(const uint8_t* devmode, const char16_t* logicalAddress, uint32_t patternCount,
                          HSURF* patterns, uint32_t, GDIINFO* gdiInfo, uint32_t devInfoSize, DEVINFO* devInfo,
                          HDEV engineDevice, const char16_t* deviceName, PrinterHandle printer) {
  return Guarded(
      [&]() -> DriverPDEV* {
        GDriverServer* server = GetDriverServer();
        if (server == nullptr) return nullptr;
        auto* identity = new (std::nothrow)
            GPrinterIdentityNT(printer, deviceName != nullptr ? deviceName : u"", engineDevice);
        if (identity == nullptr) {
          EngSetLastError(kEngineOutOfMemory);
          return nullptr;
        }
        int32_t handle = 0;
        GGraphicsDeviceNT* device = DeviceOfContext(server->AcquireDevice(identity, &handle));
        if (device == nullptr) {
          if (handle != 0) server->ReleaseDevice(handle);
          return nullptr;
        }
        auto* pdev = new (std::nothrow) DriverPDEV{handle, device, nullptr};
        if (pdev == nullptr) EngSetLastError(kEngineOutOfMemory);
        // A refused or thrown enable gives back the device and the PDEV.
        // Memory may be short just then: the release must not keep the
        // record from going.
        auto undo = [&] {
          if (pdev != nullptr && pdev->palette != nullptr) EngDeletePalette(pdev->palette);
          device->SetPdev(nullptr);
          Quietly([&] { server->ReleaseDevice(handle); });
          delete pdev;
          pdev = nullptr;
        };
        uint32_t devmodeSize = 0;
        if (devmode != nullptr) devmodeSize = (devmode[68] | devmode[69] << 8) + (devmode[70] | devmode[71] << 8);
        bool enabled = false;
        try {
          enabled = pdev != nullptr &&
                    device->EnablePDEV(pdev, devmode, devmodeSize, gdiInfo, devInfoSize, devInfo,
                                       logicalAddress != nullptr ? logicalAddress : u"", patternCount, patterns) == 1;
        } catch (...) {
          undo();
          throw;
        }
        if (!enabled) {
          undo();
          return nullptr;
        }
        return pdev;
      },
      nullptr);
}

int32_t DrvResetPDEV(DriverPDEV* oldPdev, DriverPDEV* newPdev) {
  return Guarded(
      [&]() -> int32_t {
        if (oldPdev == nullptr || newPdev == nullptr || oldPdev->device == nullptr || newPdev->device == nullptr)
          return 0;
        return oldPdev->device->ResetPDEV(newPdev->device);
      },
      0);
}

void DrvCompletePDEV(DriverPDEV* pdev, HDEV engineDevice) {
  if (pdev != nullptr && pdev->device != nullptr) Guarded([&] { pdev->device->CompletePDEV(engineDevice); return 0; }, 0);
}

void DrvDisablePDEV(DriverPDEV* pdev) {
  if (pdev == nullptr) return;
  Guarded(
      [&] {
        if (pdev->device != nullptr) pdev->device->DisablePDEV();
        return 0;
      },
      0);
  Quietly([pdev] {
    if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
  });
  pdev->palette = nullptr;
  if (pdev->device != nullptr) {
    pdev->device->SetPdev(nullptr);
    Quietly([pdev] {
      if (GDriverServer* server = GetDriverServer()) server->ReleaseDevice(pdev->serverHandle);
    });
  }
  delete pdev;
}

HSURF DrvEnableSurface(DriverPDEV* pdev) {
  if (pdev == nullptr || pdev->device == nullptr) return nullptr;
  return Guarded([&] { return pdev->device->EnableSurface(); }, static_cast<HSURF>(nullptr));
}

void DrvDisableSurface(DriverPDEV* pdev) {
  if (pdev != nullptr && pdev->device != nullptr) Guarded([&] { pdev->device->DisableSurface(); return 0; }, 0);
}

// ---- document and page entries ----

int32_t DrvStartDoc(SURFOBJ* surface, const char16_t* documentName, uint32_t jobId) {
  GGraphicsDeviceNT* device = DeviceOfSurface(surface);
  if (device == nullptr) return 0;
  return Guarded([&] { return device->StartDoc(documentName, jobId); }, 0, device);
}

int32_t DrvEndDoc(SURFOBJ* surface, uint32_t flags) {
  GGraphicsDeviceNT* device = DeviceOfSurface(surface);
  if (device == nullptr) return 0;
  return Guarded([&] { return device->EndDoc(flags); }, 0, device);
}

int32_t DrvStartPage(SURFOBJ* surface) {
  GGraphicsDeviceNT* device = DeviceOfSurface(surface);
  if (device == nullptr) return 0;
  return Guarded([&] { return device->StartPage(surface); }, 0, device);
}

int32_t DrvSendPage(SURFOBJ* surface) {
  GGraphicsDeviceNT* device = DeviceOfSurface(surface);
  if (device == nullptr) return 0;
  return Guarded([&] { return device->SendPage(); }, 0, device);
}

// ---- drawing entries ----

// Routes a drawing call: the device draws it (route 0), or the engine's own
// routine draws it into the band (route 2). A rasterising job whose band
// bitmap is missing cannot draw: the call fails (out of memory) rather than
// being lost. A call that throws answers `failure`: for the path calls the
// error answer, since their FALSE hands the path back for the engine to draw,
// which would meet the job the throw failed and hide why it failed.
template <typename F, typename B>
int32_t DrawCall(SURFOBJ* surface, DrawKind kind, F&& draw, B&& band, int32_t failure = 0) {
  GGraphicsDeviceNT* device = DeviceOfSurface(surface);
  if (device == nullptr) return 0;
  return Guarded(
      [&]() -> int32_t {
        SURFOBJ* target = surface;
        const DrawRoute route = RouteDrawCall(device, &target, kind);
        if (route == kRouteNoBand) EngSetLastError(kEngineOutOfMemory);
        if (route == kRouteBand) return band(device);
        if (route != kRouteDevice) return 0;
        return draw(device);
      },
      failure, device);
}

template <typename F>
int32_t DrawCall(SURFOBJ* surface, DrawKind kind, F&& draw) {
  return DrawCall(surface, kind, std::forward<F>(draw), [](GGraphicsDeviceNT*) { return 0; });
}

// A target that is an engine bitmap, not the device surface: the engine's
// own routine draws it.
bool IsEngineBitmap(const SURFOBJ* target) { return target != nullptr && target->iType != STYPE_DEVICE; }

int32_t DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                      POINTL* origin, LINEATTRS* line, uint32_t mix) {
  return DrawCall(
      surface, kDrawPath,
      [&](GGraphicsDeviceNT* d) {
        if (NeedsClipFallback(*d, clip))
          return StrokeThroughClipLines(*d, surface, path, clip, brush, origin, line, mix);
        return d->StrokePath(path, clip, brush, origin, line, mix);
      },
      [&](GGraphicsDeviceNT* d) { return BandStrokePath(*d, path, clip, xform, brush, origin, line, mix); },
      kDdiError);
}

int32_t DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, uint32_t mix,
                    uint32_t options) {
  return DrawCall(
      surface, kDrawPath,
      [&](GGraphicsDeviceNT* d) {
        if (NeedsClipFallback(*d, clip)) return FillRectangleThroughClip(*d, path, clip, brush, origin, mix, options);
        return d->FillPath(path, clip, brush, origin, mix, options);
      },
      [&](GGraphicsDeviceNT* d) { return BandFillPath(*d, path, clip, brush, origin, mix, options); },
      kDdiError);
}

int32_t DrvStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* pen,
                             LINEATTRS* line, BRUSHOBJ* fill, POINTL* origin, uint32_t mix, uint32_t options) {
  return DrawCall(
      surface, kDrawPath,
      [&](GGraphicsDeviceNT* d) {
        if (NeedsClipFallback(*d, clip)) return 0;  // the engine strokes and fills it
        return d->StrokeAndFillPath(path, clip, pen, line, fill, origin, mix, options);
      },
      [&](GGraphicsDeviceNT* d) {
        return BandStrokeAndFillPath(*d, path, clip, xform, pen, line, fill, origin, mix, options);
      },
      kDdiError);
}

int32_t DrvPaint(SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, uint32_t mix) {
  return DrawCall(
      surface, kDrawPaint, [&](GGraphicsDeviceNT* d) { return d->Paint(clip, brush, origin, mix); },
      [&](GGraphicsDeviceNT* d) { return BandPaint(*d, clip, brush, origin, mix); });
}

int32_t DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                  RECTL* destination, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* origin,
                  uint32_t rop4) {
  if (IsEngineBitmap(target))
    return Guarded([&] { return EngBitBlt(target, source, mask, clip, xlate, destination, sourcePoint, maskPoint, brush, origin, rop4); }, 0);
  return DrawCall(
      target, kDrawPath,
      [&](GGraphicsDeviceNT* d) {
        const bool patternOnly = source == nullptr && mask == nullptr && xlate == nullptr && sourcePoint == nullptr &&
                                 maskPoint == nullptr && MixFromRop3(static_cast<uint8_t>(rop4)) != 0 &&
                                 MixFromRop3(static_cast<uint8_t>(rop4 >> 8)) != 0;
        if (patternOnly && NeedsClipFallback(*d, clip)) {
          const int32_t answer = PaintBlitThroughClip(*d, clip, destination, brush, origin, rop4);
          if (answer != kNoOutline) return answer;
        }
        return d->BitBlt(source, mask, clip, xlate, destination, sourcePoint, maskPoint, brush, origin, rop4);
      },
      [&](GGraphicsDeviceNT* d) {
        return BandBitBlt(*d, source, mask, clip, xlate, destination, sourcePoint, maskPoint, brush, origin, rop4);
      });
}

int32_t DrvStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                      void* adjustment, POINTL* halftoneOrigin, RECTL* destination, RECTL* sourceRect,
                      POINTL* maskPoint, uint32_t mode) {
  if (IsEngineBitmap(target))
    return Guarded([&] { return EngStretchBlt(target, source, mask, clip, xlate, adjustment, halftoneOrigin, destination, sourceRect, maskPoint, mode); }, 0);
  return DrawCall(
      target, kDrawPath,
      [&](GGraphicsDeviceNT* d) { return d->StretchBlt(source, mask, clip, xlate, destination, sourceRect); },
      [&](GGraphicsDeviceNT* d) { return BandStretchBlt(*d, source, mask, clip, xlate, destination, sourceRect, maskPoint); });
}

int32_t DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                    POINTL* sourcePoint) {
  if (IsEngineBitmap(target)) {
    // Out of the device surface the engine gets white: the page is the
    // printer's. Between bitmaps the engine copies.
    if (source != nullptr && source->iType == STYPE_DEVICE)
      return Guarded([&] { return EngEraseSurface(target, destination, 0xFFFFFFFF); }, 0);
    return Guarded([&] { return EngCopyBits(target, source, clip, xlate, destination, sourcePoint); }, 0);
  }
  return DrawCall(
      target, kDrawPath,
      [&](GGraphicsDeviceNT* d) { return d->CopyBits(source, clip, xlate, destination, sourcePoint); },
      [&](GGraphicsDeviceNT* d) { return BandCopyBits(*d, source, clip, xlate, destination, sourcePoint); });
}

int32_t DrvTextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                   BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, uint32_t mix) {
  return DrawCall(
      surface, kDrawText,
      [&](GGraphicsDeviceNT* d) {
        return d->TextOut(string, font, clip, extra, opaque, foreground, opaqueBrush, origin, mix);
      },
      [&](GGraphicsDeviceNT* d) {
        return BandTextOut(*d, string, font, clip, extra, opaque, foreground, opaqueBrush, origin, mix);
      });
}

int32_t DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate,
                        uint32_t hatch) {
  return DrawCall(target, kDrawBrush,
                  [&](GGraphicsDeviceNT* d) { return d->RealizeBrush(brush, pattern, xlate, hatch); });
}

uint32_t DrvEscape(SURFOBJ* surface, uint32_t code, uint32_t inSize, const void* in, uint32_t outSize, void* out) {
  return static_cast<uint32_t>(DrawCall(
      surface, kDrawNone, [&](GGraphicsDeviceNT* d) { return d->Escape(code, inSize, in, outSize, out); }));
}

uint32_t DrvDrawEscape(SURFOBJ* surface, uint32_t code, CLIPOBJ* clip, RECTL* rectangle, uint32_t inSize,
                       const void* in) {
  return static_cast<uint32_t>(DrawCall(
      surface, kDrawNone, [&](GGraphicsDeviceNT* d) { return d->DrawEscape(code, clip, rectangle, inSize, in); }));
}

int32_t DrvStartBanding(SURFOBJ* surface, POINTL* origin) {
  return DrawCall(surface, kDrawNone, [&](GGraphicsDeviceNT* d) { return d->StartBanding(origin); });
}

int32_t DrvNextBand(SURFOBJ* surface, POINTL* origin) {
  return DrawCall(surface, kDrawNone, [&](GGraphicsDeviceNT* d) { return d->NextBand(origin); });
}

uint32_t DrvFontManagement(SURFOBJ* surface, FONTOBJ* font, uint32_t mode, uint32_t inSize, const void* in,
                           uint32_t outSize, void* out) {
  if (surface == nullptr) {
    // The support query for the PostScript font downloads, without a job.
    if (mode != 8 || inSize != 4 || in == nullptr) return 0;
    uint32_t code = 0;
    std::memcpy(&code, in, 4);
    return code == 513 ? static_cast<uint32_t>(gLastPdevPostScript.load()) : 0;
  }
  return static_cast<uint32_t>(DrawCall(surface, kDrawNone, [&](GGraphicsDeviceNT* d) {
    return d->FontManagement(font, mode, inSize, in, outSize, out);
  }));
}

void DrvDestroyFont(FONTOBJ* font) {
  if (font == nullptr) return;
  Guarded(
      [&] {
        if (GFontStateRegistryNT* registry = GFontStateRegistryNT::Existing()) registry->RemoveFont(font->iUniq << 5);
        GFontRecordNT::Release(font);
        return 0;
      },
      0);
}

uint32_t DrvDitherColor(DriverPDEV*, uint32_t, uint32_t, uint32_t*) { return 2; }

const DRVFN kTable[kDdiFunctionCount] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<void*>(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, reinterpret_cast<void*>(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<void*>(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<void*>(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<void*>(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<void*>(&DrvDisableSurface)},
    {INDEX_DrvStartDoc, reinterpret_cast<void*>(&DrvStartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<void*>(&DrvEndDoc)},
    {INDEX_DrvStartPage, reinterpret_cast<void*>(&DrvStartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<void*>(&DrvSendPage)},
    {INDEX_DrvRealizeBrush, reinterpret_cast<void*>(&DrvRealizeBrush)},
    {INDEX_DrvStrokePath, reinterpret_cast<void*>(&DrvStrokePath)},
    {INDEX_DrvFillPath, reinterpret_cast<void*>(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, reinterpret_cast<void*>(&DrvStrokeAndFillPath)},
    {INDEX_DrvPaint, reinterpret_cast<void*>(&DrvPaint)},
    {INDEX_DrvBitBlt, reinterpret_cast<void*>(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, reinterpret_cast<void*>(&DrvStretchBlt)},
    {INDEX_DrvCopyBits, reinterpret_cast<void*>(&DrvCopyBits)},
    {INDEX_DrvTextOut, reinterpret_cast<void*>(&DrvTextOut)},
    {INDEX_DrvDestroyFont, reinterpret_cast<void*>(&DrvDestroyFont)},
    {INDEX_DrvFontManagement, reinterpret_cast<void*>(&DrvFontManagement)},
    {INDEX_DrvEscape, reinterpret_cast<void*>(&DrvEscape)},
    {INDEX_DrvDrawEscape, reinterpret_cast<void*>(&DrvDrawEscape)},
    {INDEX_DrvStartBanding, reinterpret_cast<void*>(&DrvStartBanding)},
    {INDEX_DrvNextBand, reinterpret_cast<void*>(&DrvNextBand)},
    {INDEX_DrvDitherColor, reinterpret_cast<void*>(&DrvDitherColor)},
};

}  // namespace

const DRVFN* DdiFunctionTable() { return kTable; }

void SetLastPdevPostScript(int32_t flag) { gLastPdevPostScript = flag; }

DrawRoute RouteDrawCall(GGraphicsDeviceNT* device, SURFOBJ** surface, DrawKind kind) {
  if (surface == nullptr || *surface == nullptr || (*surface)->iType != STYPE_DEVICE) return kRouteEngine;
  if (device == nullptr || kind == kDrawNone) return kRouteDevice;
  const bool raster = kind == kDrawText || kind == 1 ? device->RasterizeGraphics(1) != 0 : device->RasterizeGraphics(0) != 0;
  if (!raster) return kRouteDevice;
  // Rasterised calls draw into the open band.
  SURFOBJ* band = device->Band().GetSurface();
  if (band == nullptr) return kRouteNoBand;
  *surface = band;
  return kRouteBand;
}

// Print-time extension modules load from the library's own directory only.
void UseOwnModuleDirectory() {
  if (!GetModuleDirectory(GModuleArea::kAddon).empty()) return;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DrvEnableDriver), &info) == 0 || info.dli_fname == nullptr) return;
  const std::string path = info.dli_fname;
  const size_t separator = path.find_last_of('/');
  if (separator != std::string::npos && separator != 0) SetModuleDirectory(GModuleArea::kAddon, path.substr(0, separator));
}

int32_t DrvEnableDriver(uint32_t engineVersion, uint32_t size, DRVENABLEDATA* data) {
  if (gEnabled != kNothing) return 0;
  const bool ok = Guarded(
      [&] {
        UseOwnModuleDirectory();
        return EnableSteps(engineVersion, size, data);
      },
      false);
  if (!ok) {
    Quietly([] { TearDown(gEnabled); });
    gEnabled = kNothing;
  }
  return ok ? 1 : 0;
}

void DrvDisableDriver() {
  Guarded(
      [&] {
        TearDown(gEnabled);
        return 0;
      },
      0);
  gEnabled = kNothing;
}
