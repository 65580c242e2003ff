// The UI driver's handles, identity, printer events and re-targeting. Device
// capabilities, printer initialisation and the DEVMODE conversions are in
// uidevcaps.cpp, uiinit.cpp and uiconvert.cpp.
#include "winnt40/uidriver.h"
#include "pipeline/printerextensions.h"
#include "winnt40/extensionexports.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/configuration.h"
#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "core/resourcemap.h"
#include "settings/attributecomposite.h"
#include "settings/devmode.h"
#include "platform/os/hostinfo.h"
#include "platform/os/module.h"
#include "platform/os/resources.h"
#include "settings/attrids.h"
#include "settings/massstorage.h"
#include "settings/media.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt40/uiextensionlist.h"
#include "winnt40/uiids.h"

namespace A = AttributeId;

namespace {

// A missing node and one that is not a string both give empty text, which LoadDimmFonts takes as
// "no file configured".
std::string ConfigurationText(GDriverContext* context, int32_t id) {
  auto* text = dynamic_cast<GStringAttribute*>(context->FindConfigurationNode(id));
  return text != nullptr ? text->String() : std::string();
}

// The directory of this library.
std::string LibraryDirectory() {
  Dl_info info{};
  // The address of a function in this library makes dladdr name the library and not the host
  // program.
  if (dladdr(reinterpret_cast<const void*>(&LibraryDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string path = info.dli_fname;
  const size_t separator = path.find_last_of('/');
  // The separator is kept so that a file name can be appended directly: "/opt/drv/libui.so" gives
  // "/opt/drv/". A path without a slash gives empty text.
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace

// The printer handle is taken over as given and is not closed by the destructor. The extension
// manager is created here and belongs to this object.
GUIDriver::GUIDriver(::PrinterHandle printer, const std::u16string& printerName, const std::u16string& driverName,
                     const std::u16string& portName)
    : printer_(printer) {
  // The printer's driver extensions: registered here, shown on the sheets.
  SetExtensionManager(new GPrinterExtensionManager(this, QVDrv_QueryInterface));
  SetNames(printerName, driverName, portName);
  RefreshApplication();
}

GUIDriver::~GUIDriver() {
  // The cast relies on the constructor having installed this type. The pointer is cleared next, so
  // the base class does not find a deleted manager.
  delete static_cast<GPrinterExtensionManager*>(ExtensionManager());
  SetExtensionManager(nullptr);
  CloseAdminHandle();
}

// ---- handles -------------------------------------------------------------------------

uint32_t GUIDriver::PrinterHandle() { return useAdmin_ == 1 ? admin_ : printer_; }

// Opens the handle but does not select it; that takes UseAdminHandle(1). An earlier handle is
// closed first so that it does not leak.
int32_t GUIDriver::OpenAdminHandle() {
  CloseAdminHandle();
  uint32_t error = 0;
  admin_ = SpoolerOpenPrinterWith(Utf16ToUtf8(PrinterName()), kPrinterAllAccess, &error);
  return admin_ != kNoPrinter ? 1 : 0;
}

// May be called with nothing open. It also clears the selection, since PrinterHandle() would
// otherwise go on answering the closed handle.
int32_t GUIDriver::CloseAdminHandle() {
  if (admin_ != kNoPrinter) SpoolerClosePrinter(admin_);
  admin_ = kNoPrinter;
  useAdmin_ = 0;
  return 1;
}

void GUIDriver::UseAdminHandle(int32_t flag) {
  // Without an open administrator's handle the request is ignored, and PrinterHandle() keeps its
  // present answer.
  if (flag == 1 && admin_ == kNoPrinter) return;
  useAdmin_ = flag == 1 ? 1 : 0;
}

// Finds out by a trial write, first as things stand, then through an administrator's handle. If
// the second write succeeds, that handle stays open and selected, so the caller must close it when
// done.
int32_t GUIDriver::CanWritePrinterData() {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return 0;
  auto write = [&] { return factory->SetPrinterString(this, "RegWriteTestStr", u"RegWriteTestStr"); };
  if (write() != 0) return 1;
  // A handle that is already open is not opened again; the answer is then 0 at once.
  if (admin_ != kNoPrinter || OpenAdminHandle() == 0) return 0;
  UseAdminHandle(1);
  if (write() != 0) return 1;
  UseAdminHandle(0);
  CloseAdminHandle();
  return 0;
}

// Stores the held DEVMODE through whichever handle is selected, so a caller that needs the
// administrator's right must select that one first. Without a DEVMODE, a handle or any bytes it
// answers 0 and stores nothing.
int32_t GUIDriver::SetPrinterDevMode() {
  const ::PrinterHandle handle = PrinterHandle();
  if (Devmode() == nullptr || handle == kNoPrinter) return 0;
  const std::span<const uint8_t> buffer = static_cast<const GDevmodeBuffer*>(Devmode())->Buffer();
  if (buffer.empty()) return 0;
  return SpoolerSetPrinterDevmode(handle, std::vector<uint8_t>(buffer.begin(), buffer.end())) == kSpoolOk ? 1 : 0;
}

// Reports the ordinary handle even while the administrator's handle is selected.
void GUIDriver::GetIdentity(std::u16string* printerName, ::PrinterHandle* printer, int32_t* flag) const {
  *printerName = PrinterName();
  *printer = printer_;
  *flag = 0;
}

// Gives the help file's path next to this library, or the bare configured name if the library's
// directory cannot be found.
std::u16string GUIDriver::GetHelpFilePath() {
  const std::u16string name = Utf8ToUtf16(ConfigurationText(this, UiIds::HelpFile));
  const std::string directory = LibraryDirectory();
  return directory.empty() ? name : Utf8ToUtf16(directory) + name;
}

// Works out the application flags again only when the host program's path has changed; 1 means
// that it did.
int32_t GUIDriver::RefreshApplication() {
  std::u16string path = HostExecutablePath();
  if (path == hostPath_) return 0;
  hostPath_ = std::move(path);
  RefreshApplicationFlags();
  return 1;
}

// ---- identity and re-targeting ------------------------------------------------------

GPrinterIdentity* GUIDriver::NewIdentity() {
  return new GPrinterKey(printer_, PrinterName(), DriverName(), PortName(), 0);
}

// Points the driver at the printer in `identity`. An identity of another type clears the caches
// but leaves the handle and names as they are.
void GUIDriver::InvalidateCaches(GPrinterIdentity* identity) {
  GDriverContext::InvalidateCaches(identity);
  // A new call: others' changes to the printer's data are looked for again.
  RecheckPrinterData();
  // The previous printer's administrator handle must not write the next
  // printer's data.
  CloseAdminHandle();
  papers_.clear();
  if (const auto* key = dynamic_cast<const GPrinterKey*>(identity)) {
    printer_ = key->Printer();
    // Compared before SetNames, which overwrites the old name. Only a different printer name drops
    // the DEVMODE; a new handle to the same printer keeps it.
    const bool renamed = key->PrinterName() != PrinterName();
    SetNames(key->PrinterName(), key->DriverName(), key->PortName());
    if (renamed) {
      DropDevmode();
      // What was read from the other printer's data is never this one's.
      ForgetPrinterData();
    }
  }
  RefreshApplication();
}

int32_t GUIDriver::QueryDevice(int32_t flag) {
  // The job settings are made before the query: making them applies their
  // stored installed options to the configuration, over the answers.
  GAttributeComposite* settings = flag == 0 ? CurrentJobSettings() : nullptr;
  const int32_t result = GDriverContext::QueryDevice(flag);
  // The extensions are asked only after a plain query (flag 0) to which the base class answered 0.
  if (result != 0 || flag != 0) return result;
  // Local copies, because GUIData holds bare pointers to these texts and they must live until
  // ConfigToSettings returns.
  const std::u16string driver = DriverName(), printer = PrinterName(), port = PortName();
  GUIData data;
  data.driver = static_cast<GDriverBase*>(this);
  data.settings = settings;
  data.modelRoot = GetModelRoot();
  GOSFactory* factory = GetOSFactory();
  data.module = factory != nullptr ? factory->GetModuleHandle() : nullptr;
  data.driverName = driver.c_str();
  data.printerName = printer.c_str();
  data.portName = port.c_str();
  GUIExtensionList extensions;
  return extensions.ConfigToSettings(data) != 0 ? 1 : result;
}

// Only a stored value of exactly 1 counts as on.
int32_t GUIDriver::IsOption197On() {
  GAttributeComposite* settings = EnsureJobSettings();
  MPersistentComponent* physical = settings != nullptr ? settings->FindById(A::PhysicalGroup) : nullptr;
  return FindValueOr(physical, A::UseSourceNames, 0) == 1 ? 1 : 0;
}

// Adds or removes a printer extension, then stores the printer's DEVMODE so that later jobs carry
// the change. The settings are rebuilt from an empty DEVMODE first, so they do not come from a
// document loaded earlier.
int32_t GUIDriver::ManageExtension(const std::u16string& name, int32_t remove) {
  if (IsRemotePrinter() == 0) CanWritePrinterData();
  LoadDevMode({});
  SetJobSettings(nullptr);
  CreateJobSettings();
  // The base checks the name and the caller's right; the registration is ours.
  int32_t result = GDriverContext::ManageExtension(name, remove) & 0xFFFF;
  // This answer from the base class hands the work to the driver's own manager; other answers are
  // returned as they are.
  if (result == kExtensionNoManager)
    result = static_cast<GPrinterExtensionManager*>(ExtensionManager())->Manage(name, remove);
  if (!name.empty() && result == 0) {
    // The printer's DEVMODE carries the extensions' settings blocks to the
    // jobs: it is stored through the administrator's handle (the caller's
    // right was checked above).
    if (admin_ == kNoPrinter) OpenAdminHandle();
    // Must come before SetPrinterDevMode, which writes through the selected handle. If opening
    // failed, this does nothing and the ordinary handle is used.
    UseAdminHandle(1);
    if (ApplySettings(GetJobSettings(), 1) != 0) SetPrinterDevMode();
  }
  // Also closes a handle that CanWritePrinterData left open at the top, on success and on failure
  // alike.
  if (admin_ != kNoPrinter) {
    UseAdminHandle(0);
    CloseAdminHandle();
  }
  return result;
}

// ---- printer events -----------------------------------------------------------------

int32_t GUIDriver::PrinterEvent(const char16_t* printerName, int32_t event, uint32_t flags, intptr_t lParam) {
  switch (event) {
    case PrinterEvent::kAddConnection: return OnAddConnection(printerName);
    case PrinterEvent::kDeleteConnection: return OnDeleteConnection();
    case PrinterEvent::kInitialize: return OnInitialize(printerName);
    case PrinterEvent::kDelete: return OnDelete();
    case PrinterEvent::kCacheRefresh: return OnCacheRefresh(printerName);
    case PrinterEvent::kCacheDelete: return OnCacheDelete();
    default: return OnOtherEvent(printerName, event, flags, lParam);
  }
}

int32_t GUIDriver::OnAddConnection(const char16_t* printerName) {
  // A null name becomes an empty one, in which UpdateClientFiles finds no server part and so
  // copies nothing.
  UpdateClientFiles(printerName != nullptr ? printerName : u"");
  return 1;
}
int32_t GUIDriver::OnDeleteConnection() { return 1; }
int32_t GUIDriver::OnDelete() { return 1; }
int32_t GUIDriver::OnCacheRefresh(const char16_t* printerName) { return OnAddConnection(printerName); }
int32_t GUIDriver::OnCacheDelete() { return 1; }
// 0 tells the caller that the event was not handled; the other handlers that do nothing answer 1.
int32_t GUIDriver::OnOtherEvent(const char16_t*, int32_t, uint32_t, intptr_t) { return 0; }

// Without a configured font list this does nothing. The flag is set before the list is copied, and
// only if the configuration reports the fonts as installed.
void GUIDriver::LoadDimmFonts() {
  const std::string file = ConfigurationText(this, UiIds::FontListFile);
  if (file.empty()) return;
  if (FindValueOr(GetDeviceConfiguration(), A::FontDimmInstalled, 0) != 0) SetMassStorageFontsFlag(this, 1);
  CopyMassStorageFontList(this, 6, file);
}

// Copies the font list files from the print server to this machine. For the time of the work,
// printer_ is replaced by a handle opened here, and it is restored on both ways out.
void GUIDriver::UpdateClientFiles(const std::u16string& printerName) {
  const ::PrinterHandle saved = printer_;
  printer_ = SpoolerOpenPrinter(Utf16ToUtf8(PrinterName()));
  if (printer_ == kNoPrinter) {
    printer_ = saved;
    return;
  }
  GOSFactory* factory = GetOSFactory();
  const char separator = factory != nullptr ? factory->GetPathSeparator() : '/';
  const std::string name = Utf16ToUtf8(printerName);
  const size_t last = name.find_last_of(separator);
  // A name with no separator, or with its only one at the start, names no server, so there is
  // nothing to copy from.
  if (last != std::string::npos && last != 0) {
    // With '/' as separator, "//server/printer" gives the source directory
    // "//server/print$/w32x86/2/".
    const std::string source = name.substr(0, last) + separator + "print$" + separator + "w32x86" + separator + "2" +
                               separator;
    for (int32_t slot = 0; slot <= 9; ++slot) {
      const std::string local = GetMassStorageFontListPath(this, slot);
      if (local.empty()) continue;
      // Only the file name is kept from the local path: "/a/b/fonts.lst" is fetched as "fonts.lst"
      // from the source directory.
      const size_t cut = local.find_last_of(separator);
      const std::string file = cut == std::string::npos ? local : local.substr(cut + 1);
      std::error_code error;
      // The error object keeps a missing or unreadable file from throwing, so the remaining slots
      // are still tried.
      std::filesystem::copy_file(source + file, local, std::filesystem::copy_options::overwrite_existing, error);
    }
  }
  SpoolerClosePrinter(printer_);
  // The caller's handle is not this operation's to keep or to lose.
  printer_ = saved;
}

// ---- forms ----------------------------------------------------------------------------

int32_t GUIDriver::FormMatchesMediaOrName(const FormInfo1& form, const GMedia& media, FormTolerance tolerance,
                                          void* resourceModule) {
  // The media is compared first. The localized name is a second chance and needs both a resource
  // module and a paper mapping.
  if (FormMatchesMedia(form, media, tolerance)) return 1;
  if (resourceModule == nullptr || GetPaperMapping() == nullptr) return 0;
  const GResourceMapping* entry = GetPaperMapping()->FindByInternalCode(media.GetMediaKey());
  if (entry == nullptr) return 0;
  std::u16string text;
  if (!LoadModuleString(resourceModule, static_cast<uint32_t>(entry->GetStringId()), &text)) return 0;
  // Because of this cut, a form whose name is longer than 256 characters cannot match by name.
  if (text.size() > 256) text.resize(256);
  return text == form.name ? 1 : 0;
}

int32_t GUIDriver::MediaKeyToWindowsPaperByName(MediaKey key, uint16_t* paperIndex) {
  // Opened once for all the forms compared below. If it cannot be opened, the null module limits
  // the matching to the media comparison.
  void* module = OpenModule(GModuleArea::kDriver, Utf16ToUtf8(GetModelString()));
  const int32_t answer = MediaKeyToPaperIndex(key, paperIndex, [&](const FormInfo1& form, const GMedia& media) {
    return FormMatchesMediaOrName(form, media, FormTolerance{}, module) != 0;
  });
  CloseModule(module);
  return answer;
}

// This is a view into the held buffer, not a copy: use it before the DEVMODE is replaced or
// dropped. It is empty when none is held.
std::span<const uint8_t> GUIDriver::HeldDevmode() const {
  if (Devmode() == nullptr) return {};
  return static_cast<const GDevmodeBuffer*>(Devmode())->Buffer();
}
