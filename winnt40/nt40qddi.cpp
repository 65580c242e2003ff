/*
 * Starts and stops the interface library and routes its printer exports to drivers held by the
 * driver server. Three lifetimes are in play: most exports borrow a driver for one call through
 * AcquiredDriver, property sheets keep one from the init reason to the destroy reason, and device
 * contexts keep one in the shared table gContexts. PrnUiAttach has to succeed before the exports
 * can do useful work, because it creates both the server and the table. PrnUiDetach undoes the
 * registrations, drops the table and then has the server release its drivers.
 */
#include "winnt40/extensionuimanager.h"
#include "winnt40/nt40qddi.h"

#include <clocale>
#include <map>
#include <mutex>
#include <utility>

#include "core/fatalerr.h"
#include "core/newhndlr.h"
#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "core/stringconv.h"
#include "platform/os/lasterror.h"
#include "platform/os/module.h"
#include "platform/os/sysinfo.h"
#include "settings/drvrsrvr.h"
#include "winnt40/configexchange.h"
#include "winnt40/keepalive.h"
#include "winnt40/osfactoryui.h"
#include "winnt40/uiextension.h"
#include "winnt40/uisession.h"
#include "winnt40/uidriver.h"

namespace {

// Device contexts and the driver-server handle of the UI driver each holds.
struct ContextTable {
  // Guards entries, and also orders the keep-alive Hold calls that must agree with whether entries
  // is empty.
  std::mutex lock;
  // The value is a server handle, not a pointer: DrvDocumentEvent asks the server for the driver
  // at each event.
  std::map<std::pair<PrinterHandle, uint64_t>, int32_t> entries;
};

// Null before attach creates it and after detach deletes it. DrvDocumentEvent then answers -1 and
// PrnUiHeldContexts 0.
ContextTable* gContexts = nullptr;
// Set only at the end of a successful attach, so an attach that failed part way can be tried
// again.
bool gAttached = false;

// The driver behind a key, given back when the scope ends.
class AcquiredDriver {
 public:
  // With no server, or when the server yields no driver, driver_ stays null; users must test the
  // object before using the arrow operator. The key is handed to the server and not deleted here.
  AcquiredDriver(PrinterHandle printer, const std::u16string& name) {
    if (GDriverServer* server = GetDriverServer())
      driver_ = static_cast<GDriverBase*>(server->AcquireUIDriver(new GPrinterKey(printer, name, 0), &handle_));
  }
  // The release goes by handle. A non-null driver_ implies that a server existed when the driver
  // was taken.
  ~AcquiredDriver() {
    if (driver_ != nullptr) GetDriverServer()->ReleaseUIDriver(handle_);
  }
  // A copy would release the same handle a second time.
  AcquiredDriver(const AcquiredDriver&) = delete;
  AcquiredDriver& operator=(const AcquiredDriver&) = delete;
  GDriverBase* operator->() const { return driver_; }
  explicit operator bool() const { return driver_ != nullptr; }

 private:
  GDriverBase* driver_ = nullptr;
  int32_t handle_ = 0;
};

std::u16string Name(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// The application flags of the sibling module "mirex32" in the driver's own
// directory; 0 without it or its export.
uint32_t ReadAppFlags() {
  void* module = OpenModule(GModuleArea::kDriver, "mirex32");
  if (module == nullptr) return 0;
  using GetAppFlags = uint32_t (*)();
  auto get = reinterpret_cast<GetAppFlags>(FindModuleExport(module, "GetAppFlags"));
  // The function lives inside the module, so it has to be called before CloseModule.
  const uint32_t flags = get != nullptr ? get() : 0;
  CloseModule(module);
  return flags;
}

// All categories for Chinese, Japanese and Korean systems, else character
// types only.
void SetRuntimeLocale() {
  // The low byte carries the language without its regional part: 0x0411 gives 0x11 and selects
  // LC_ALL, while 0x0409 gives 0x09 and selects LC_CTYPE.
  const uint32_t language = SystemDefaultLanguage() & 0xFF;
  const int category = language == 0x04 || language == 0x11 || language == 0x12 ? LC_ALL : LC_CTYPE;
  std::setlocale(category, "");
}

// The driver that a property sheet keeps from its first call to its last.
template <class Header, class Call>
intptr_t SheetCall(PropSheetUiInfo* info, intptr_t lParam, Call call) {
  LibraryKeepAlive().Touch();
  // Under a property sheet the header's address arrives in lParamInit; in a direct call, without
  // info, lParam itself is the header.
  const auto* header = reinterpret_cast<const Header*>(info != nullptr ? info->lParamInit : lParam);
  if (header == nullptr) return -1;
  // A direct call has nowhere to keep a driver between calls, so it borrows one for this call
  // alone and passes a null info on.
  if (info == nullptr) {
    AcquiredDriver driver(header->printer, u"");
    return driver ? call(*driver.operator->(), nullptr, lParam) : 0;
  }
  GDriverBase* driver = nullptr;
  // Only the init reason takes a driver. Its pointer travels in userData, and every later reason
  // reads it back from there instead of asking the server again.
  if (info->reason == kSheetReasonInit) {
    GDriverServer* server = GetDriverServer();
    int32_t handle = 0;
    driver = server != nullptr
                 ? static_cast<GDriverBase*>(server->AcquireUIDriver(new GPrinterKey(header->printer, u"", 0), &handle))
                 : nullptr;
    if (driver == nullptr) return 0;
    // The driver carries its own server handle, since userData has room for the pointer only; the
    // destroy reason needs the handle for the release.
    driver->SetSheetHandle(handle);
    info->userData = reinterpret_cast<uintptr_t>(driver);
  } else {
    driver = reinterpret_cast<GDriverBase*>(info->userData);
    if (driver == nullptr) return 0;
  }
  const intptr_t result = call(*driver, info, lParam);
  // The release follows the call because the driver still handles the destroy reason itself.
  // Clearing userData makes a later call return 0 instead of reaching a driver already given back.
  if (info->reason == kSheetReasonDestroy) {
    GetDriverServer()->ReleaseUIDriver(driver->SheetHandle());
    info->userData = 0;
  }
  return result;
}

}  // namespace

// ---- start and stop -----------------------------------------------------------------

int32_t PrnUiAttach(const void* moduleAddress) {
  // A repeated attach changes nothing and reports success.
  if (gAttached) return 1;
  // Sibling and resource modules load from the library's own directory only.
  if (GetModuleDirectory(GModuleArea::kDriver).empty()) {
    const std::string path = GKeepAliveHost().ModulePath(moduleAddress);
    // For "/opt/prn/lib.so" the last slash is at 8, so the directory becomes "/opt/prn". A path
    // with no slash, or with its only slash at the start, sets no directory.
    const size_t separator = path.find_last_of('/');
    if (separator != std::string::npos && separator != 0)
      SetModuleDirectory(GModuleArea::kDriver, path.substr(0, separator));
  }
  GOSFactory* factory = CreateOSFactoryUI();
  if (factory == nullptr) return 0;
  InstallNewHandler(1024);
  factory->SetModuleHandle(const_cast<void*>(moduleAddress));
  CreateDriverServer();
  if (GetDriverServer() == nullptr) return 0;
  gContexts = new (std::nothrow) ContextTable;
  if (gContexts == nullptr) return 0;
  SetRuntimeLocale();
  // Started after the last check that can fail, so an attach that returns 0 has not started the
  // keep-alive.
  LibraryKeepAlive().Start(moduleAddress);
  GDevmodeHolder::SetProcessAppFlags(ReadAppFlags());
  // The library's own pages come first on every sheet.
  RegisterPageExtension(&BuiltInUIExtension());
  // Then the pages of the printer's driver extensions.
  AttachExtensionUIManager();
  GUISession::SetConfigToSettings(&UI_CONFIGTOSETTINGS);
  AttachConfigExchange();
  gAttached = true;
  return 1;
}

// The registrations are withdrawn in the reverse of attach's order, before the server lets its
// drivers go.
void PrnUiDetach() {
  DetachConfigExchange();
  DetachExtensionUIManager();
  UnregisterPageExtension(&BuiltInUIExtension());
  if (gContexts != nullptr) {
    // The drivers the entries name are the server's to release below.
    delete gContexts;
    // DrvDocumentEvent and PrnUiHeldContexts test this pointer, and the next attach fills it
    // again.
    gContexts = nullptr;
  }
  if (GDriverServer* server = GetDriverServer()) {
    server->FlushCache();
    server->ReleaseAll();
  }
  // The factory object stays and only loses its module handle; CreateOSFactoryUI returns an
  // existing factory on the next attach.
  if (GOSFactory* factory = GetOSFactory()) factory->SetModuleHandle(nullptr);
  RemoveNewHandler();
  gAttached = false;
}

// Counts contexts rather than printers: two contexts on one printer handle count as two.
size_t PrnUiHeldContexts() {
  if (gContexts == nullptr) return 0;
  std::lock_guard<std::mutex> hold(gContexts->lock);
  return gContexts->entries.size();
}

// ---- exports ------------------------------------------------------------------------

int32_t DrvDeviceCapabilities(PrinterHandle printer, const char16_t* deviceName, uint16_t index, void* output,
                              const uint8_t* devmode) {
  LibraryKeepAlive().Touch();
  // Null device names become empty strings for the key, while the operation still receives the
  // caller's own pointer. If no driver is obtained the export answers 0, as the other single-call
  // printer exports do.
  AcquiredDriver driver(printer, Name(deviceName));
  return driver ? driver->DeviceCapabilities(printer, deviceName, index, output, devmode) : 0;
}

int32_t DrvDocumentProperties(void* window, PrinterHandle printer, const char16_t* deviceName, uint8_t* devmodeOut,
                              const uint8_t* devmodeIn, uint32_t mode) {
  LibraryKeepAlive().Touch();
  AcquiredDriver driver(printer, Name(deviceName));
  return driver ? driver->DocumentProperties(window, printer, deviceName, devmodeOut, devmodeIn, mode) : 0;
}

int32_t DrvAdvancedDocumentProperties(void* window, PrinterHandle printer, const char16_t* deviceName,
                                      uint8_t* devmodeOut, const uint8_t* devmodeIn) {
  LibraryKeepAlive().Touch();
  AcquiredDriver driver(printer, Name(deviceName));
  return driver ? driver->AdvancedDocumentProperties(window, printer, deviceName, devmodeOut, devmodeIn) : 0;
}

int32_t PrinterProperties(void* window, PrinterHandle printer) {
  LibraryKeepAlive().Touch();
  AcquiredDriver driver(printer, u"");
  return driver ? driver->PrinterProperties(window, printer) : 0;
}

intptr_t DrvDocumentPropertySheets(PropSheetUiInfo* info, intptr_t lParam) {
  return SheetCall<DocumentPropertyHeader>(info, lParam, [](GDriverBase& driver, PropSheetUiInfo* i, intptr_t l) {
    return driver.DocumentPropertySheets(i, l);
  });
}

intptr_t DrvDevicePropertySheets(PropSheetUiInfo* info, intptr_t lParam) {
  // Stricter than the document sheets: a direct call without info is refused here, so SheetCall's
  // borrowing branch is not used for device sheets.
  if (info == nullptr || info->lParamInit == 0) return -1;
  return SheetCall<DevicePropertyHeader>(info, lParam, [](GDriverBase& driver, PropSheetUiInfo* i, intptr_t l) {
    return driver.DevicePropertySheets(i, l);
  });
}

int32_t DrvConvertDevMode(const char16_t* printerName, const uint8_t* devmodeIn, uint8_t* devmodeOut, int32_t* needed,
                          uint32_t mode) {
  LibraryKeepAlive().Touch();
  AcquiredDriver driver(kNoPrinter, Name(printerName));
  return driver ? driver->ConvertDevMode(printerName, devmodeIn, devmodeOut, needed, mode) : 0;
}

int32_t DevQueryPrintEx(DevQueryPrintInfo* info) {
  LibraryKeepAlive().Touch();
  // Must come before the driver is taken, because the printer handle is read from info.
  if (info == nullptr) return 0;
  AcquiredDriver driver(info->printer, u"");
  return driver ? driver->DevQueryPrintEx(info) : 0;
}

int32_t DrvUpgradePrinter(uint32_t level, const DriverUpgradeInfo1* info) {
  LibraryKeepAlive().Touch();
  // Only level 1 is accepted, and both strings must be present. The last system error tells the
  // caller that its arguments were refused, as opposed to a 0 from having no driver.
  if (level != 1 || info == nullptr || info->printerName == nullptr || info->oldDriverDirectory == nullptr) {
    SetLastSystemError(kSpoolInvalidParameter);
    return 0;
  }
  AcquiredDriver driver(kNoPrinter, info->printerName);
  return driver ? driver->UpgradePrinter(level, info) : 0;
}

int32_t DrvPrinterEvent(const char16_t* printerName, int32_t event, uint32_t flags, intptr_t lParam) {
  LibraryKeepAlive().Touch();
  AcquiredDriver driver(kNoPrinter, Name(printerName));
  return driver ? driver->PrinterEvent(printerName, event, flags, lParam) : 0;
}

int32_t DrvDocumentEvent(PrinterHandle printer, uint64_t dc, uint32_t event, uint32_t inSize, void* in,
                         uint32_t outSize, void* out) {
  LibraryKeepAlive().Touch();
  // Only the low 16 bits select the event: 0x10003 is handled as 3, and the driver is given this
  // reduced code too.
  const auto code = static_cast<uint16_t>(event);
  GDriverServer* server = GetDriverServer();
  if (gContexts == nullptr || server == nullptr) return -1;
  const auto key = std::make_pair(printer, dc);
  int32_t handle = 0;
  GDriverBase* driver = nullptr;
  if (code == kDocumentEventCreateDcPre) {
    driver = static_cast<GDriverBase*>(server->AcquireUIDriver(new GPrinterKey(printer, u"", 0), &handle));
    if (driver == nullptr) return -1;
    // Zero means that no earlier handle was displaced.
    int32_t replaced = 0;
    {
      // The hold follows the table under its lock, so that a context deleted
      // on another thread cannot clear the hold after this one set it.
      std::lock_guard<std::mutex> hold(gContexts->lock);
      // try_emplace leaves an existing entry untouched. If the key already holds 5 and the new
      // handle is 7, the exchange stores 7 and puts 5 in replaced, which is released once the lock
      // is dropped.
      auto [it, added] = gContexts->entries.try_emplace(key, handle);
      if (!added) replaced = std::exchange(it->second, handle);
      LibraryKeepAlive().Hold(1);
    }
    // A context created again gives its earlier driver back.
    if (replaced != 0) server->ReleaseUIDriver(replaced);
  } else {
    {
      // The lock covers the lookup only; the driver's own work below runs without it. An event for
      // a context that has no entry answers -1.
      std::lock_guard<std::mutex> hold(gContexts->lock);
      auto it = gContexts->entries.find(key);
      if (it == gContexts->entries.end()) return -1;
      handle = it->second;
    }
    driver = static_cast<GDriverBase*>(server->GetUIDriver(handle));
    if (driver == nullptr) return -1;
  }
  const int32_t result = driver->DocumentEvent(printer, dc, code, inSize, in, outSize, out);
  // A delete ends the hold whatever the driver answered. A create that the driver answers with 0
  // is undone the same way, so it leaves neither an entry nor a driver in use.
  if (code == kDocumentEventDeleteDc || (code == kDocumentEventCreateDcPre && result == 0)) {
    {
      std::lock_guard<std::mutex> hold(gContexts->lock);
      gContexts->entries.erase(key);
      // Hold works as a switch, not a count: with two contexts open, deleting the first leaves one
      // entry and the hold stays on.
      if (gContexts->entries.empty()) LibraryKeepAlive().Hold(0);
    }
    server->ReleaseUIDriver(handle);
  }
  return result;
}

uint16_t QVDrv_RegisterExtension(const char* printerName, uint32_t, const char* extensionName, int32_t registerFlag) {
  LibraryKeepAlive().Touch();
  std::u16string printer;
  // The name is the only way to the printer here, so a null name or one that converts to nothing
  // ends with 1, the same answer as when no driver is found.
  if (printerName == nullptr || MultiByteToWide(printerName, printer) == 0) return 1;
  AcquiredDriver driver(kNoPrinter, printer);
  if (!driver) return 1;
  const std::u16string extension = extensionName != nullptr ? ToWide(extensionName) : std::u16string();
  // The flag is turned round for the driver: nonzero, to register, becomes 0, and zero becomes 1.
  return static_cast<uint16_t>(driver->ManageExtension(extension, registerFlag != 0 ? 0 : 1));
}

void PrnUiSetUnloader(void (*unloader)(void* module)) { SetKeepAliveUnloader(unloader); }
