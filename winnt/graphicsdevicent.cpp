// The device's construction, re-use, PDEV and surface operations, the
// call-order check and the error mapping.
#include "winnt/graphicsdevicent.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/engine/engprinter.h"
#include "settings/attributecomposite.h"
#include "settings/devmode.h"
#include "settings/devmodebuffer.h"
#include "pipeline/printerextensions.h"
#include "winnt/ddientry.h"
#include "winnt/extensionexports.h"
#include "winnt/osfactorynt.h"

namespace {

// Hooks of the device surface: what the device draws itself.
constexpr uint32_t kVectorHooks = 0x4EB;
constexpr uint32_t kRasterHooks = 0x47B;
constexpr uint32_t kAutomaticSource = 7;
constexpr size_t kDefaultSourceOffset = 52;  // dmDefaultSource of the public part

std::vector<uint8_t> DevmodeBytes(GGraphicsDeviceNT& device) {
  std::vector<uint8_t> bytes;
  if (device.Devmode() == nullptr) return bytes;
  bytes.resize(DevmodeLayout::kTotalSize);
  const size_t n = device.Devmode()->CopyOut(bytes);
  bytes.resize(n);
  return bytes;
}

int16_t DefaultSource(const std::vector<uint8_t>& dm) {
  if (dm.size() < kDefaultSourceOffset + 2) return 0;
  return static_cast<int16_t>(dm[kDefaultSourceOffset] | dm[kDefaultSourceOffset + 1] << 8);
}

}  // namespace

GGraphicsDeviceNT* DeviceOfContext(void* device) {
  return dynamic_cast<GGraphicsDeviceNT*>(static_cast<GDevice*>(device));
}

GGraphicsDeviceNT::GGraphicsDeviceNT(uint32_t printer, const std::u16string& printerName,
                                     const std::u16string& modelName, const std::u16string& portName,
                                     HDEV identityDevice)
    : printer_(printer), identityDevice_(identityDevice) {
  // The printer's driver extensions, for the extension filters; held here
  // until the device is whole, so a construction that runs out of memory
  // frees them.
  std::unique_ptr<GPrinterExtensionManager> extensions(new GPrinterExtensionManager(this, QVDrv_QueryInterface));
  SetNames(printerName, modelName, portName);
  SetAppFlags(0);
  SetExtensionManager(extensions.release());
}

GGraphicsDeviceNT::~GGraphicsDeviceNT() {
  delete static_cast<GPrinterExtensionManager*>(ExtensionManager());
  SetExtensionManager(nullptr);
}

uint32_t GGraphicsDeviceNT::GetServerHandle() const {
  return pdev_ != nullptr ? static_cast<uint32_t>(pdev_->serverHandle) : 0;
}

bool GGraphicsDeviceNT::IsAborted() {
  if (GDevice::IsAborted()) return true;
  return pageSurface_ != nullptr && EngCheckAbort(pageSurface_) != 0;
}

GPrinterIdentity* GGraphicsDeviceNT::NewIdentity() {
  return new GPrinterIdentityNT(printer_, PrinterName(), DriverName(), PortName(), identityDevice_);
}

// Re-use for another PDEV of the same model: the identity's printer from now on.
void GGraphicsDeviceNT::InvalidateCaches(GPrinterIdentity* identity) {
  GDevice::InvalidateCaches(identity);
  // A device kept for the next job sees what other processes changed in the
  // printer's data since the last one.
  RecheckPrinterData();
  auto* nt = dynamic_cast<GPrinterIdentityNT*>(identity);
  if (nt == nullptr) return;
  printer_ = nt->Printer();
  const bool otherPrinter = nt->PrinterName() != PrinterName();
  SetNames(nt->PrinterName(), nt->ModelName(), nt->PortName());
  identityDevice_ = nt->EngineDevice();
  pageSurface_ = nullptr;
  singleBand_ = 0;
  portField_.clear();
  ClearEscapeState(true);
  // The DEVMODE and the pools of the other printer must not serve this one.
  if (otherPrinter) SetStaleFlags(0xFFFFFFFFu);
  SetJobSettings(nullptr);
}

const std::u16string& GGraphicsDeviceNT::RefreshPrinterInfo() {
  PRINTER_INFO_2 info;
  if (EngGetPrinter(printer_, 2, &info) != 0) portField_ = info.portName;
  return portField_;
}

// ---- PDEV ------------------------------------------------------------------------------

int32_t GGraphicsDeviceNT::EnablePDEV(DriverPDEV* pdev, const uint8_t* devmode, uint32_t devmodeSize,
                                      GDIINFO* gdiInfo, uint32_t devInfoSize, DEVINFO* devInfo,
                                      const std::u16string& logicalAddress, uint32_t patternCount, HSURF* patterns) {
  if (CheckCallOrder(kCallEnablePDEV) != 0) return 0;
  if (!logicalAddress.empty()) SetNames(PrinterName(), DriverName(), logicalAddress);
  pdev_ = pdev;
  // A DEVMODE the holder cannot take falls back to the printer's defaults.
  if (LoadDevMode(std::span<const uint8_t>(devmode, devmode != nullptr ? devmodeSize : 0)) == 0) LoadDevMode({});
  if (GetJobSettings() == nullptr || (StaleFlags() & kStaleJobSettings) != 0) CreateJobSettings();
  StartJob();
  SetLastPdevPostScript(IsPostScript() ? 1 : 0);
  ClearEscapeState(true);
  ForgetJobInformation();
  ApplyInstalledOptions(nullptr);
  GAttributeComposite* watermark = GDevice::FindSelectedWatermark();
  const bool hasWatermark = watermark != nullptr;
  DeleteIfUnreferenced(watermark);
  singleBand_ = hasWatermark || (GetAppFlags() & 0x02000000u) != 0 || (RasterizeGraphics(0) && !RasterizeGraphics(1));
  if (BuildGdiInfo(gdiInfo) == 0 || BuildDevInfo(devInfo, devInfoSize) == 0) return 0;
  for (uint32_t i = 0; patterns != nullptr && i < patternCount; ++i) patterns[i] = nullptr;
  stage_ = 0;
  SetState(kDeviceEnabled);
  return 1;
}

void GGraphicsDeviceNT::CompletePDEV(HDEV engineDevice) {
  if (CheckCallOrder(kCallCompletePDEV) != 0) return;
  stage_ = 1;
  engineDevice_ = engineDevice;
}

// Runs on the old device, which keeps the job and stays with the engine under
// the new PDEV; the fresh device takes the old PDEV and is disabled with it.
// Each holder loads the other's DEVMODE, so each ends with one of its own
// whatever fails.
int32_t GGraphicsDeviceNT::ResetPDEV(GGraphicsDeviceNT* fresh) {
  if (fresh == nullptr || CheckCallOrder(kCallResetOld) != 0 || fresh->CheckCallOrder(kCallResetNew) != 0) return 0;
  const std::vector<uint8_t> oldDm = DevmodeBytes(*this);
  const std::vector<uint8_t> newDm = DevmodeBytes(*fresh);
  const bool sourceChanged = DefaultSource(oldDm) != DefaultSource(newDm) && DefaultSource(oldDm) != kAutomaticSource;
  if (PageCounter() == 1 && sourceChanged) SetFirstSheetOverride(1);
  if (LoadDevMode(newDm) == 0 || fresh->LoadDevMode(oldDm) == 0) return 0;
  CreateJobSettings();
  fresh->CreateJobSettings();

  fresh->surface_ = surface_;
  surface_ = nullptr;
  fresh->band_.Adopt(fresh, band_);
  engineDevice_ = fresh->engineDevice_;
  std::swap(pdev_, fresh->pdev_);
  if (pdev_ != nullptr && fresh->pdev_ != nullptr) {
    std::swap(pdev_->serverHandle, fresh->pdev_->serverHandle);
    pdev_->device = this;
    fresh->pdev_->device = fresh;
  }
  if (GetState() == kDeviceInDocument) {
    stage_ = 1;
    fresh->stage_ = 2;
    fresh->SetState(kDeviceLeftByReset);
  } else {
    // Outside a document the fresh device may have taken a surface, which
    // its record's DisableSurface must still delete.
    stage_ = 1;
    fresh->SetState(kDeviceEnabled);
    fresh->stage_ = fresh->surface_ != nullptr ? 2 : 0;
  }
  RefreshJobGroups(*this);
  CopyJobExtras(*this, *fresh);
  return 1;
}

void GGraphicsDeviceNT::DisablePDEV() {
  if (CheckCallOrder(kCallDisablePDEV) != 0) return;
  StartJob();
  ClearEscapeState(true);
  ForgetJobInformation();
  SetState(kDeviceDisabled);
}

// ---- surface ---------------------------------------------------------------------------

HSURF GGraphicsDeviceNT::EnableSurface() {
  if (CheckCallOrder(kCallEnableSurface) != 0) return nullptr;
  const bool raster = RasterizeGraphics(0) != 0;
  uint32_t format = BMF_24BPP;
  if (raster && GrayMode() != 1) format = BMF_8BPP;
  const uint32_t hooks = raster ? kRasterHooks : kVectorHooks;
  PageGeometry geometry{};
  if (GetPageGeometry(&geometry) == 0) return nullptr;
  HSURF surface = EngCreateDeviceSurface(pdev_, geometry.printable, format);
  if (surface == nullptr) return nullptr;
  surface_ = surface;
  // A device that continues a document after a reset keeps its page state:
  // the next page is still due.
  if (GetState() != kDeviceInDocument) {
    SetPageOpen(false);
    SetPagePending(false);
  }
  stage_ = 2;
  EngAssociateSurface(surface, engineDevice_, hooks);
  // A rasterising device draws into its band; a page of several bands is
  // driven band by band by the engine.
  if (raster) {
    if (band_.Setup(this, engineDevice_, geometry.printable, format, singleBand_) != 0) EngMarkBandingSurface(surface);
  } else {
    band_.DisableBanding();
  }
  if (SURFOBJ* object = EngLockSurface(surface)) {
    object->dhpdev = pdev_;
    object->hdev = engineDevice_;
    object->iType = STYPE_DEVICE;
    EngUnlockSurface(object);
  }
  return surface;
}

void GGraphicsDeviceNT::DisableSurface() {
  if (CheckCallOrder(kCallDisableSurface) != 0 || surface_ == nullptr) return;
  EngDeleteSurface(surface_);
  surface_ = nullptr;
  if (RasterizeGraphics(0) != 0) band_.DeleteBandBitmap();
  if (GetState() == kDeviceLeftByReset && stage_ == 2) {
    SetState(kDeviceEnabled);
    stage_ = 0;
  } else {
    SetState(kDeviceEnabled);
    stage_ = 1;
  }
}

// ---- call order ------------------------------------------------------------------------

uint16_t GGraphicsDeviceNT::CheckCallOrder(int32_t kind) const {
  const int32_t s = GetState();
  const int32_t g = stage_;
  const bool P = IsPageOpen();
  const bool Q = IsPagePending();
  const bool J = IsJobOpen();
  const bool B = bandPage_ != 0;
  if (kind == 1 || kind == 2 || kind == 4) return 0;
  if (kind <= 0 || kind > 19) return kCallOutOfOrder;
  if (s == kDeviceFailed) {
    return kind == kCallDisablePDEV || kind == kCallDisableSurface || kind == kCallEndDoc || kind == kCallSendPage
               ? 0
               : kCallAfterFailure;
  }
  bool allowed = false;
  switch (kind) {
    case kCallEnablePDEV: allowed = true; break;
    case kCallCompletePDEV: allowed = s == 2 && g == 0; break;
    case kCallDisablePDEV: allowed = s == 2 && (g == 0 || g == 1); break;
    case kCallResetNew: allowed = s == 2 && g == 1; break;
    // Outside a document the old device still has its surface (stage 2).
    case kCallResetOld: allowed = (s == 2 && (g == 1 || g == 2)) || (s == 4 && Q && !B); break;
    case kCallEnableSurface: allowed = (s == 2 || s == 4) && g == 1; break;
    case kCallDisableSurface: allowed = (s == 2 || s == 1) && g == 2; break;
    case kCallStartDoc: allowed = (s == 2 && g == 2) || (s == 4 && g == 2 && !Q && !P); break;
    case kCallEndDoc: allowed = s == 4 && ((Q && !B) || J); break;
    case kCallStartPage: allowed = s == 4 && Q; break;
    case kCallSendPage: allowed = s == 4 && P && !B; break;
    case kCallStartBanding: allowed = s == 4 && !B && (Q || P); break;
    case kCallNextBand: allowed = s == 4 && P && B; break;
    case kCallEscape: allowed = s == 4 || (s == 2 && (g == 1 || g == 2)); break;
    case kCallRealizeBrush: allowed = true; break;
    case kCallDrawing: allowed = s == 4 && P; break;
    default: allowed = false; break;
  }
  return allowed ? 0 : kCallOutOfOrder;
}

uint32_t GGraphicsDeviceNT::EngineErrorOf(uint16_t code) {
  switch (code) {
    case 0: return 0;
    case 2: return 112;
    case 3: return 8;
    case 4:
    case 5: return 1223;
    case 7: return 87;
    case 8: return 55;
    case 101: return 14;
    case 102: return 1001;
    case 103: return 1450;
    case 104: return 5;  // a spool file the system refused: access denied
    case 403: return 1906;
    default: return 31;
  }
}

void GGraphicsDeviceNT::SetLastErrorFromCode(uint16_t code) {
  if (code != 0) EngSetLastError(EngineErrorOf(code));
}

int32_t GGraphicsDeviceNT::CharsetFromCodePage(uint32_t codePage) {
  switch (codePage) {
    case 874: return 15;
    case 932: return 17;
    case 936: return 18;
    case 949: return 21;
    case 950: return 23;
    case 1250: return 5;
    case 1251: return 14;
    case 1252: return 4;
    case 1253: return 7;
    case 1254: return 6;
    case 1255: return 8;
    case 1256: return 9;
    case 1257: return 12;
    case 1361: return 22;
    default: return 0;
  }
}

uint32_t GGraphicsDeviceNT::PaletteColor(uint32_t index) const {
  if (bandPalette_.empty()) return index;
  return index < bandPalette_.size() ? bandPalette_[index] : 0xFFFFFF;
}

int32_t GGraphicsDeviceNT::UnsupportedDrawing(DdiCallKind kind) {
  if (uint16_t code = CheckCallOrder(kind); code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  EngSetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

int32_t GGraphicsDeviceNT::FontManagement(uint32_t mode, uint32_t inSize, const void* in, uint32_t, void*) {
  if (CheckCallOrder(kCallEscape) != 0) return 0;
  // The support query: the PostScript queries are answered for PostScript jobs only.
  if (mode == 8 && inSize == 4 && in != nullptr) {
    uint32_t code = 0;
    std::memcpy(&code, in, 4);
    return code == 513 && IsPostScript() ? 1 : 0;
  }
  return 0;
}
