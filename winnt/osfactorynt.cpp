/*
 * Answers the graphics library's system requests through engine calls and holds the printer
 * identity from which a device is made. An identity takes its names from the spooler or from its
 * creator, and CreateDevice hands them to a new GGraphicsDeviceNT. Later requests receive a driver
 * context and cast it to reach its printer handle or data file, so a context of another type gets
 * an empty or default answer. The creating methods allocate without throwing and return null when
 * memory runs out.
 */
#include "winnt/osfactorynt.h"

#include "winnt/bitmapglyphnt.h"

#include <new>

#include "core/stringconv.h"
#include "platform/engine/engmem.h"
#include "platform/engine/engprinter.h"
#include "winnt/codepagent.h"
#include "winnt/errordevicent.h"
#include "winnt/fontmetricsnt.h"
#include "winnt/graphicsdevicent.h"
#include "winnt/kmfileprovider.h"
#include "winnt/semaphorelocknt.h"

// ---- identity --------------------------------------------------------------------------

GPrinterIdentityNT::GPrinterIdentityNT(uint32_t printer, const std::u16string& printerName, HDEV engineDevice)
    : printer_(printer), printerName_(printerName), engineDevice_(engineDevice) {
  // Without a handle, or when the spooler query fails, the caller's name stands and the model and
  // port stay empty.
  if (printer == kNoPrinter) return;
  PRINTER_INFO_2 info;
  if (EngGetPrinter(printer, 2, &info) == 0) return;
  // An empty spooler name must not wipe out the name the caller gave.
  if (!info.printerName.empty()) printerName_ = info.printerName;
  modelName_ = info.driverName;
  portName_ = info.portName;
}

GPrinterIdentityNT::GPrinterIdentityNT(uint32_t printer, const std::u16string& printerName,
                                       const std::u16string& modelName, const std::u16string& portName,
                                       HDEV engineDevice)
    : printer_(printer),
      printerName_(printerName),
      modelName_(modelName),
      portName_(portName),
      engineDevice_(engineDevice) {}

// The strict comparison: handle, device name, engine device, model and port must all agree, where
// the re-use test looks at the model alone.
int32_t GPrinterIdentityNT::IsSame(const GPrinterIdentityNT& other) const {
  return printer_ == other.printer_ && printerName_ == other.printerName_ && engineDevice_ == other.engineDevice_ &&
                 modelName_ == other.modelName_ && portName_ == other.portName_
             ? 1
             : 0;
}

int32_t GPrinterIdentityNT::IsSameModel(const GPrinterIdentityNT& other) const {
  return modelName_ == other.modelName_ ? 1 : 0;
}

int GPrinterIdentityNT::IsSamePrinter(const GPrinterIdentity& other) const {
  // An identity of another class has no model name to compare, so the failed cast counts as a
  // different printer.
  auto* nt = dynamic_cast<const GPrinterIdentityNT*>(&other);
  return nt != nullptr ? IsSameModel(*nt) : 0;
}

int GPrinterIdentityNT::IsSameDriver(const GPrinterIdentity& other) const { return IsSamePrinter(other); }

// ---- factory ---------------------------------------------------------------------------

GOSFactoryNT::GOSFactoryNT() = default;

GDriverContext* GOSFactoryNT::CreateDevice(GPrinterIdentity* identity) {
  auto* nt = dynamic_cast<GPrinterIdentityNT*>(identity);
  // A null identity and one of another class both end here, without an error being set.
  if (nt == nullptr) return nullptr;
  auto* device = new (std::nothrow)
      GGraphicsDeviceNT(nt->Printer(), nt->PrinterName(), nt->ModelName(), nt->PortName(), nt->EngineDevice());
  // The enable that asked fails with no error of its own: it learns why here.
  if (device == nullptr) EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return device;
}

GDevice* GOSFactoryNT::CreateErrorDevice(GDevice* device) {
  auto* live = dynamic_cast<GGraphicsDeviceNT*>(device);
  return live != nullptr ? new (std::nothrow) GErrorDeviceNT(live) : nullptr;
}

int32_t GOSFactoryNT::GetLocalTimes(GLocalTime* local, GLocalTime* shifted, int32_t* bias) {
  int32_t zero = 0;
  // The base call supplies the bias; the times it writes are replaced below by the engine's clock,
  // so it has to run first.
  GOSFactoryWin32::GetLocalTimes(local, shifted, bias != nullptr ? bias : &zero);
  ENG_TIME_FIELDS now;
  EngQueryLocalTime(&now);
  *local = GLocalTime{now.usYear, now.usMonth, now.usDay, now.usHour, now.usMinute, now.usSecond, 0, now.usWeekday};
  *shifted = ShiftLocalTime(*local, bias != nullptr ? *bias : 0);
  return 1;
}

GOSVersion GOSFactoryNT::GetOSVersion() {
  // The second field has two values, split at engine version 0x30000: 0x20000 gives 0x40000, while
  // 0x30000 itself gives 0x50000. The third field carries the engine version unchanged.
  return {kOSKindKernel, engineVersion_ < 0x30000u ? 0x40000 : 0x50000, static_cast<int32_t>(engineVersion_)};
}

GUnicodeConverter* GOSFactoryNT::CreateCodePageConverter() { return new (std::nothrow) GCodePageConverterNT; }

std::string GOSFactoryNT::GetDriverDataFile(GDriverContext* context) {
  auto* device = dynamic_cast<GGraphicsDeviceNT*>(context);
  if (device == nullptr) return {};
  std::string path = Utf16ToUtf8(EngGetPrinterDataFileName(device->IdentityDevice()));
  // The host configured this file: the library's file layer may open it.
  AdmitKernelFileDirectory(path);
  return path;
}

std::string GOSFactoryNT::GetTempDirectory(GDriverContext* context) {
  std::string directory = GOSFactoryWin32::GetTempDirectory(context);
  // Without a context the directory is still returned, but it is not admitted to the file layer.
  if (context != nullptr) AdmitKernelDirectory(directory);
  return directory;
}

void GOSFactoryNT::SetEngineVersion(uint32_t version) { engineVersion_ = version; }

GLock* GOSFactoryNT::NewLock() {
  HSEMAPHORE semaphore = EngCreateSemaphore();
  if (semaphore == nullptr) return nullptr;
  auto* lock = new (std::nothrow) GSemaphoreLockNT(semaphore);
  // The semaphore belongs to this method until a lock object takes it, so a failed allocation has
  // to delete it here.
  if (lock == nullptr) EngDeleteSemaphore(semaphore);
  return lock;
}

uint32_t GOSFactoryNT::GetPrinterHandle(GDriverContext* context) {
  auto* holder = dynamic_cast<GDevmodeHolder*>(context);
  return holder != nullptr ? holder->PrinterHandle() : kNoPrinter;
}

GOSFactory* CreateOSFactoryNT() {
  // An existing factory is returned whatever its class, so callers can't assume that they get a
  // GOSFactoryNT.
  if (GOSFactory* existing = GetOSFactory()) return existing;
  return new (std::nothrow) GOSFactoryNT;
}

GFontMetrics* GOSFactoryNT::CreateFontMetrics() { return new (std::nothrow) GFontMetricsNT; }

GBitmapFontManager* GOSFactoryNT::CreateBitmapFontManager() { return new (std::nothrow) GBitmapFontManagerNT; }
