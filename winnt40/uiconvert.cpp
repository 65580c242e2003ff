// DEVMODE conversion, the print query and the driver upgrade: the spooler's
// calls that work on the printer's DEVMODE without a dialog.
#include <algorithm>
#include <memory>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/os/lasterror.h"
#include "platform/os/module.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmode.h"
#include "settings/massstorage.h"
#include "settings/valueattribute.h"
#include "winnt40/configsourceupdate.h"
#include "winnt40/displaystringloader.h"
#include "winnt40/uidriver.h"
#include "winnt40/uiids.h"

namespace A = AttributeId;
using namespace DevmodeLayout;

namespace {

// Print-query messages by the validation's failing fields, compared whole.
int32_t QueryMessageId(uint32_t failed) {
  switch (failed) {
    case 2: case 4: case 8: case 12: case 0x10000: return 12003;
    case 512: return 12004;
    case 1024: case 8192: case 9216: return 12002;
    case 4096: return 12005;
    case 0x8000: return 12006;
    default: return 12001;
  }
}

// This driver's layout: its sizes, its version and the private words that
// mark its driver extra, read from the caller's bytes only.
bool HasDriverLayout(const uint8_t* devmode) {
  if (devmode == nullptr) return false;
  const DevmodeBytes bytes = CallerDevmode(devmode);
  std::span<const uint8_t> d(bytes.data, bytes.size);
  return d.size() == kTotalSize && GDevmode::IsValidPrivate(d) != 0;
}

// A caller's error-text room is read without its top bit and capped: the
// buffer it describes is the caller's, never allocated from its count.
constexpr uint32_t kMaxErrorChars = 4096;

}  // namespace

// ---- DrvConvertDevMode -----------------------------------------------------------------

::PrinterHandle GUIDriver::OpenForConversion(const std::u16string& name) {
  const std::string narrow = Utf16ToUtf8(name);
  SpoolerPrinterRecord record;
  if (!SpoolerGetPrinterRecord(narrow, &record)) return kNoPrinter;
  const bool local = SpoolerServerName(record.printerName).empty();
  uint32_t error = 0;
  return local ? SpoolerOpenPrinterWith(narrow, kPrinterAllAccess, &error) : SpoolerOpenPrinter(narrow);
}

int32_t GUIDriver::StoreDefaultDevmode() {
  std::unique_ptr<GAttributeComposite, void (*)(GAttributeComposite*)> defaults(
      BuildDefaults(), [](GAttributeComposite* tree) {
        if (tree != nullptr) DeleteIfUnreferenced(tree);
      });
  if (!defaults) return 0;
  if (FindValueOr(defaults.get(), UiIds::CompanionUpdate, 0) == 1) {
    GAttributeComposite* storage = dynamic_cast<GAttributeComposite*>(defaults->FindById(A::StorageGroup));
    MPersistentComponent* watermarks =
        GetJobSettings() != nullptr ? GetJobSettings()->FindById(A::WatermarkList) : nullptr;
    if (storage != nullptr && watermarks != nullptr) {
      if (MPersistentComponent* old = storage->RemoveById(A::WatermarkList)) DeleteIfUnreferenced(old);
      storage->Insert(watermarks->DeepCopy());
    }
    if (GOSFactory* factory = GetOSFactory()) factory->SetPrinterString(this, "Stale", u"FALSE");
    GConfigSourceUpdate(defaults.get(), this).Run(PrinterName(), 0);
  }
  if (ApplySettings(defaults.get(), 0) == 0) return 0;
  SetPrinterDevMode();
  return 1;
}

int32_t GUIDriver::ConvertDevMode(const char16_t* printerName, const uint8_t* devmodeIn, uint8_t* devmodeOut,
                                  int32_t* needed, uint32_t mode) {
  if (mode == kConvertDevmode) {
    if (!HasDriverLayout(devmodeIn) || !HasDriverLayout(devmodeOut)) {
      SetLastSystemError(kSpoolInvalidParameter);
      return 0;
    }
  } else if (mode != kDriverDefaultDevmode) {
    return 0;
  }
  if (needed == nullptr || *needed < static_cast<int32_t>(kTotalSize)) {
    if (needed != nullptr) *needed = static_cast<int32_t>(kTotalSize);
    SetLastSystemError(kSpoolInsufficientBuffer);
    return 0;
  }
  printer_ = OpenForConversion(printerName != nullptr ? printerName : PrinterName());
  if (printer_ == kNoPrinter) return 0;
  uint32_t error = 0;
  bool ok = RenewDevmode(printer_)->IsFromPrinter() || StoreDefaultDevmode() != 0;
  if (ok && mode == kConvertDevmode) {
    const DevmodeBytes in = CallerDevmode(devmodeIn);
    if (Devmode()->MergeFrom(std::span<const uint8_t>(in.data, in.size)) == 0) ok = false, error = kSpoolInvalidParameter;
  }
  if (ok && devmodeOut != nullptr) {
    // The DEVMODE object decides by the application flags whether only the
    // public part goes out.
    const size_t written = Devmode()->CopyOut(std::span<uint8_t>(devmodeOut, kTotalSize));
    ok = written == kTotalSize || written == kPublicSize;
    if (ok) *needed = static_cast<int32_t>(kTotalSize);
  }
  SpoolerClosePrinter(printer_);
  printer_ = kNoPrinter;
  if (!ok && error != 0) SetLastSystemError(error);
  return ok ? 1 : 0;
}

// ---- DevQueryPrintEx -------------------------------------------------------------------

int32_t GUIDriver::DevQueryPrintEx(DevQueryPrintInfo* info) {
  if (info == nullptr || info->cbSize != sizeof(DevQueryPrintInfo) || info->level != 1 ||
      info->printer == kNoPrinter)
    return 0;
  if (info->devmode == nullptr) return 1;
  if (LoadDevMode({}) == 0) return 0;
  if (GetJobSettings() == nullptr || (StaleFlags() & kStaleJobSettings) != 0) {
    SetJobSettings(nullptr);
    CreateJobSettings();
  }
  if (GetJobSettings() == nullptr) return 0;
  ApplyInstalledOptions(nullptr);
  const DevmodeBytes bytes = CallerDevmode(info->devmode);
  uint32_t failed = 0;
  if (Devmode()->Validate(std::span<const uint8_t>(bytes.data, bytes.size), 1, &failed) != 0) return 1;

  void* resources = OpenModule(GModuleArea::kDriver, Utf16ToUtf8(GetModelString()));
  if (resources == nullptr) return 0;
  const int32_t id = QueryMessageId(failed);
  const uint32_t room = std::min(info->errorChars & 0x7FFFFFFFu, kMaxErrorChars);
  // The text fills a buffer of max(room, 256) characters, terminator included.
  const std::u16string text = LoadResourceString(resources, id, std::max<uint32_t>(room, 256) - 1);
  CloseModule(resources);
  // Written only within the room the caller gave; an unloadable text leaves
  // an empty string.
  if (info->errorText != nullptr && room >= 1) {
    const size_t n = std::min<size_t>(text.size(), room - 1);
    std::copy_n(text.data(), n, info->errorText);
    info->errorText[n] = 0;
  }
  info->neededChars = static_cast<uint32_t>(text.size() + 1);
  return 0;
}

// ---- DrvUpgradePrinter -----------------------------------------------------------------

void GUIDriver::UpgradeStoredPools(int32_t* upgraded) {
  if (UpgradePool("365") != 1) return;
  *upgraded = 1;
  GOSFactory* factory = GetOSFactory();
  const uint32_t disabled = factory != nullptr ? factory->GetPrinterDword(this, "DisabledMSDs", 0) : 0;
  // Each device's state is two bits (2i and 2i+1) of the stored value.
  for (int32_t slot = 6; slot <= 9; ++slot)
    if (((disabled >> (2 * slot)) & 3u) == 0) SetMassStorageDeviceState(this, slot, 1);
  if (UpgradePool("366") != 1 || UpgradePool("368") != 1) *upgraded = 0;
  UpgradePool("QuicksetPool");
}

int32_t GUIDriver::UpgradePrinter(uint32_t level, const DriverUpgradeInfo1* info) {
  int32_t upgraded = 0;
  UpgradeStoredPools(&upgraded);
  if (level != 1 || info == nullptr) {
    SetLastSystemError(kSpoolInvalidParameter);
    return 0;
  }
  uint32_t error = 0;
  printer_ = SpoolerOpenPrinterWith(Utf16ToUtf8(PrinterName()), kPrinterAllAccess, &error);
  if (printer_ == kNoPrinter) {
    SetLastSystemError(kSpoolInvalidParameter);
    return 0;
  }
  int32_t answer = 1;
  if (!RenewDevmode(printer_)->IsFromPrinter() && upgraded == 0) {
    // The printer keeps no DEVMODE of this layout: its printer-level groups
    // are stored from the defaults, and the stored DEVMODE is read as far as
    // it goes. The stores are what the upgrade is for, so their success is
    // the answer.
    std::unique_ptr<GAttributeComposite, void (*)(GAttributeComposite*)> defaults(
        BuildDefaults(), [](GAttributeComposite* tree) {
          if (tree != nullptr) DeleteIfUnreferenced(tree);
        });
    answer = defaults && ApplySettings(defaults.get(), 1) != 0 ? 1 : 0;
    SpoolerPrinterRecord record;
    if (SpoolerGetPrinter(printer_, &record) && !record.defaultDevmode.empty())
      Devmode()->MergeFrom(record.defaultDevmode);
  }
  SpoolerClosePrinter(printer_);
  printer_ = kNoPrinter;
  return answer;
}
