// Printer initialisation: the first state of a newly installed printer (font
// list of its memory modules, DEVMODE, printer-level pools, forms, identity)
// and the status values that say when and how its configuration was last set.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/configuration.h"
#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/os/module.h"
#include "platform/os/sysinfo.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "winnt40/configexchange.h"
#include "winnt40/configsourceupdate.h"
#include "winnt40/displaystringloader.h"
#include "winnt40/uidriver.h"
#include "winnt40/uiids.h"
#include "winnt40/uiutil.h"

namespace A = AttributeId;

namespace {

// The pause between the two opens of the printer at initialisation.
constexpr auto kInitialisePause = std::chrono::seconds(3);

std::u16string PaperName(int32_t stringId, void* module) {
  return LoadResourceString(module, stringId, GDisplayStringLoader::kMaxChars);
}

}  // namespace

int32_t GUIDriver::OnInitialize(const char16_t* printerName) {
  GOSFactory* factory = GetOSFactory();
  const std::string name = Utf16ToUtf8(printerName != nullptr ? printerName : u"");
  const ::PrinterHandle saved = printer_;
  uint32_t error = 0;
  printer_ = SpoolerOpenPrinterWith(name, kPrinterAllAccess, &error);
  if (printer_ == kNoPrinter || factory == nullptr) {
    printer_ = saved;
    return 0;
  }
  auto status = [&](const char* value, const std::u16string& text) { factory->SetPrinterString(this, value, text); };

  // 1 once the DEVMODE loaded and a settings write went through: a load whose
  // writes all failed gave the printer no state.
  bool loaded = false, written = false;
  LoadDimmFonts();
  if (LoadDevMode({}) != 0) {
    GAttributeComposite* settings = CurrentJobSettings();
    BuildDefaultWatermarks();
    GAttributeComposite* printing =
        settings != nullptr ? dynamic_cast<GAttributeComposite*>(settings->FindById(A::PrintingGroup2)) : nullptr;
    // A model that configures itself starts the mini installer with this
    // printer handle; it runs until initialisation is done.
    std::unique_ptr<GLoadableModule> installer;
    if (FindValueOr(printing, UiIds::AutoConfigEnabled, 0) == 1)
      installer.reset(NewMiniInstaller(printerName != nullptr ? printerName : u"", printer_));
    if (FindValueOr(printing, UiIds::QueryDeviceAtInstall, 0) == 1) QueryDevice(0);
    const std::u16string today = StatusDateText();
    status("LastUpdated", today);
    status("LastUpdateType", u"Default");
    MPersistentComponent* options = FindConfigurationNode(A::DeviceOptions);
    const int16_t agent = FindValueOr(options, UiIds::AgentStatus, 0);
    if (agent == 2) {
      status("OWXLastUpdate", today);
      status("LastUpdateType", u"Auto");
    } else if (agent == 0 && installer != nullptr && !installer->IsLoaded()) {
      // The installer could not start (no module, or it refused): say so.
      status("OWXLastUpdate", u"ERROR");
    }
    installer.reset();
    written = ApplySettings(CurrentJobSettings(), 1) != 0;
    void* resources = OpenModule(GModuleArea::kDriver, Utf16ToUtf8(GetModelString()));
    RegisterModelForms(resources != nullptr ? &PaperName : nullptr, resources);
    CloseModule(resources);
    loaded = true;
  }
  std::string uuid;
  if (SystemNewUuid(&uuid)) status("PrinterUUID", Utf8ToUtf16(uuid));
  SpoolerClosePrinter(printer_);
  printer_ = kNoPrinter;
  std::this_thread::sleep_for(kInitialisePause);

  printer_ = SpoolerOpenPrinterWith(name, kPrinterAllAccess, &error);
  if (printer_ == kNoPrinter) {
    printer_ = saved;
    return loaded && written ? 1 : 0;
  }
  if (FindValueOr(CurrentJobSettings(), UiIds::CompanionUpdate, 0) == 1) {
    status("Stale", u"FALSE");
    GConfigSourceUpdate(CurrentJobSettings(), this).Run(printerName != nullptr ? printerName : u"", 0);
  }
  if (ApplySettings(CurrentJobSettings(), 1) != 0) {
    written = true;
    SetPrinterDevMode();
  }
  SpoolerClosePrinter(printer_);
  printer_ = saved;
  return loaded && written ? 1 : 0;
}
