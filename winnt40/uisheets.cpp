// Property sheet hosting: the document-properties calls, the document and
// device property sheets' reasons, and what OK writes. The pages themselves
// come from the UI extensions through GCPSOSUI.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "core/provider.h"
#include "platform/os/hostinfo.h"
#include "settings/attrids.h"
#include "settings/attributecomposite.h"
#include "settings/devmode.h"
#include "settings/devmodebuffer.h"
#include "settings/valueattribute.h"
#include "winnt40/compropsheet.h"
#include "winnt40/configsourceupdate.h"
#include "winnt40/cpsosui.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidocstate.h"
#include "winnt40/uidriver.h"
#include "winnt40/uieventids.h"
#include "winnt40/uiids.h"
#include "winnt40/uiutil.h"

using namespace DevmodeLayout;
namespace A = AttributeId;
namespace E = EventIds;

namespace {

constexpr uint32_t kDmUpdate = 1, kDmCopy = 2, kDmPrompt = 4, kDmModify = 8;
constexpr uint32_t kDmAdvanced = 0x10, kDmUserDefault = 0x20, kDmNoPermission = 0x40;
constexpr uint32_t kPrivateBlockMode = 0x100A;
constexpr uint32_t kPrivateBlockMark = 0x51565156;
constexpr uint16_t kModeBlockSize = 152;
// IDOK and IDCANCEL come with the window system (platform/dialog/window.h).

// The caller's output DEVMODE as far as its header says it reaches: a copy
// that does not fit is not made.
std::span<uint8_t> OutputBuffer(const DocumentPropertyHeader& header) {
  return std::span<uint8_t>(header.devmodeOut, std::min<size_t>(header.outSize, kTotalSize));
}
constexpr uint16_t kDpsNoPermission = 1;
constexpr uintptr_t kDeviceSheetIcon = 64082;

}  // namespace

int32_t GUIDriver::DocumentProperties(void* window, ::PrinterHandle printer, const char16_t* deviceName,
                                      uint8_t* devmodeOut, const uint8_t* devmodeIn, uint32_t mode) {
  if (mode == 0 || devmodeOut == nullptr) return DevmodeSize(1);
  const int32_t result = DocumentPropertiesDialog(window, printer, deviceName, devmodeOut, devmodeIn, mode);
  return result > 0 ? kIdOk : result == 0 ? kIdCancel : result;
}

int32_t GUIDriver::AdvancedDocumentProperties(void* window, ::PrinterHandle printer, const char16_t* deviceName,
                                              uint8_t* devmodeOut, const uint8_t* devmodeIn) {
  if (devmodeOut == nullptr) return DevmodeSize(1);
  return DocumentPropertiesDialog(window, printer, deviceName, devmodeOut, devmodeIn,
                                  kDmAdvanced | kDmPrompt | kDmCopy) > 0
             ? 1
             : 0;
}

int32_t GUIDriver::DocumentPropertiesDialog(void* window, ::PrinterHandle printer, const char16_t* deviceName,
                                            uint8_t* devmodeOut, const uint8_t* devmodeIn, uint32_t mode) {
  // The caller of DocumentProperties holds as many bytes as its size query answers.
  const auto room = static_cast<uint32_t>(DevmodeSize(0));
  DocumentPropertyHeader header{28, 0, printer, deviceName, devmodeIn, devmodeOut, room, mode};
  if ((mode & kDmPrompt) == 0) return DocumentPropertiesCore(&header);
  uint32_t result = 0;
  CommonPropertySheetUI(window, &DrvDocumentPropertySheets, reinterpret_cast<intptr_t>(&header), &result);
  return static_cast<int32_t>(result);
}

int32_t GUIDriver::DocumentPropertiesCore(DocumentPropertyHeader* header) {
  if (header == nullptr || header->mode == 0 || header->devmodeOut == nullptr) return DevmodeSize(1);
  const uint32_t mode = header->mode;
  const DevmodeBytes in = (mode & (kDmModify | kDmPrompt)) != 0 ? CallerDevmode(header->devmodeIn) : DevmodeBytes{};
  LoadDevMode(std::span<const uint8_t>(in.data, in.size));
  int32_t answer = 1;
  size_t written = 0;
  if ((mode & (kDmUpdate | kDmCopy)) != 0) {
    written = Devmode() != nullptr ? Devmode()->CopyOut(OutputBuffer(*header)) : 0;
    answer = written != 0 ? 1 : 0;
  }
  if (mode == kPrivateBlockMode) {
    // The block goes only where the caller said its buffer reaches.
    std::span<uint8_t> out(header->devmodeOut, kPublicSize);
    const uint16_t size = GetU16(out, DevmodeLayout::kSizeOffset);
    const size_t extra = size <= kTotalSize ? std::max<size_t>(kTotalSize - size, kModeBlockSize) : 0;
    if (extra != 0 && size >= kSpecVersionOffset && header->outSize >= size + extra) {
      std::span<uint8_t> whole(header->devmodeOut, size + extra);
      PutU16(whole, DevmodeLayout::kDriverExtraOffset, static_cast<uint16_t>(extra));
      std::fill_n(whole.begin() + size, kModeBlockSize, 0);
      PutU32(whole, size, kPrivateBlockMark);
      PutU16(whole, size + 4, kModeBlockSize);
    }
  }
  return answer;
}

GUISheetInfo* GUIDriver::NewSheetRecord() {
  auto* record = new GUISheetInfo;
  record->driver = this;
  GOSFactory* factory = GetOSFactory();
  record->osVersion = new GOSVersion(factory != nullptr ? factory->GetOSVersion() : GOSVersion{});
  SetJobSettings(nullptr);
  record->settings = CreateJobSettings() != nullptr ? static_cast<GAttributeComposite*>(GetJobSettings()->DeepCopy())
                                                    : nullptr;
  // The sheet offers the device query only when a provider can answer it.
  if (GValueAttribute* query = FindValueAttribute(record->settings, E::AgentStatus))
    query->SetValue(GetProviderRegistry().CountProviders(kDeviceQueryCapability) > 0 ? 1 : 0);
  record->modelRoot = GetModelRoot();
  record->moduleHandle = factory != nullptr ? factory->GetModuleHandle() : nullptr;
  return record;
}

void GUIDriver::DeleteSheetRecord(GUISheetInfo* record) {
  if (record == nullptr) return;
  delete record->osVersion;
  if (record->settings != nullptr) DeleteIfUnreferenced(record->settings);
  DeleteUIData(record->data);
  delete record;
}

namespace {

// The executable of this process counts as the shell by its name; this
// decides only whether printer-level groups are attempted, never a right.
bool HostIsExplorer() {
  std::u16string path = HostExecutablePath();
  for (char16_t& c : path)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return path.find(u"EXPLORER.EXE") != std::u16string::npos;
}

int32_t MajorVersion() {
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr ? (factory->GetOSVersion().version >> 16) & 0xFFFF : 0;
}

uint32_t PrinterDword(GDriverContext* context, const char* name, uint32_t fallback) {
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr ? factory->GetPrinterDword(context, name, fallback) : fallback;
}

void SetPrinterDword(GDriverContext* context, const char* name, uint32_t value) {
  if (GOSFactory* factory = GetOSFactory()) factory->SetPrinterDword(context, name, value);
}

}  // namespace

int32_t GUIDriver::SheetPermitted() {
  int32_t permitted = 0;
  if (IsRemotePrinter() != 0) {
    if (admin_ != kNoPrinter) {
      permitted = 1;
    } else if (OpenAdminHandle() != 0) {
      permitted = 1;
      CloseAdminHandle();
    }
  } else {
    permitted = CanWritePrinterData();
  }
  if (permitted == 0 && MajorVersion() >= 5) SetPerUserWatermarks(1);
  return permitted;
}

uint32_t GUIDriver::DocumentSheetFlags(uint32_t mode, int32_t permitted) {
  const uint32_t perUser = MajorVersion() > 4 ? SheetFlags::kPerUserWatermarks : 0;
  if ((mode & kDmNoPermission) != 0) return SheetFlags::kNoPermission | perUser;
  if ((mode & kDmAdvanced) != 0) return SheetFlags::kNoPrinterWrite;
  uint32_t flags = permitted == 0 ? perUser : 0;
  if ((mode & kDmUserDefault) != 0) return flags;
  GOSFactory* factory = GetOSFactory();
  const int32_t version = factory != nullptr ? factory->GetOSVersion().version : 0;
  if (IsRemotePrinter() != 0 && (version < 0x50000 || !HostIsExplorer())) return flags | SheetFlags::kNoPrinterWrite;
  if (permitted == 0) flags |= SheetFlags::kNoPrinterWrite | perUser;
  return flags;
}

void GUIDriver::CloseSheet() {
  GUIDocumentState& state = DocumentState();
  if (state.glue != nullptr && state.sheet != nullptr) state.glue->RemovePages(state.sheet);
  delete state.glue;
  state.glue = nullptr;
  DeleteSheetRecord(state.sheet);
  state.sheet = nullptr;
}

void GUIDriver::OpenSheet(PropSheetUiInfo* info, int32_t pageSet, uint32_t flags) {
  CloseSheet();
  GUIDocumentState& state = DocumentState();
  state.sheet = NewSheetRecord();
  state.glue = new GCPSOSUI;
  state.sheet->sheetHandle = reinterpret_cast<uintptr_t>(info->comPropSheet);
  state.sheet->sheetFunction = reinterpret_cast<ComPropSheetFunction>(info->comPropSheetFunction);
  state.sheet->pageSet = pageSet;
  state.sheet->flags = flags;
}

void GUIDriver::ExportToCompanion(const char* gate) {
  if (FindValueOr(DocumentState().sheet->settings, UiIds::CompanionUpdate, 0) != 1 ||
      PrinterDword(this, gate, 0) == 0)
    return;
  if (HostIsExplorer()) GConfigSourceUpdate(DocumentState().sheet->settings, this).Export(PrinterName());
  SetPrinterDword(this, gate, 0);
}

intptr_t GUIDriver::DocumentPropertySheets(PropSheetUiInfo* info, intptr_t lParam) {
  // A sheet keeps its driver between calls: each is a call of its own.
  RecheckPrinterData();
  auto* header = reinterpret_cast<DocumentPropertyHeader*>(info != nullptr ? info->lParamInit : lParam);
  if (header == nullptr) return -1;
  if (info == nullptr) {
    const int32_t result = DocumentPropertiesCore(header);
    UseAdminHandle(0);
    CloseAdminHandle();
    return result;
  }
  const int32_t permitted = SheetPermitted();
  GUIDocumentState& state = DocumentState();
  switch (info->reason) {
    case kSheetReasonInit: {
      SetPrinterDword(this, "ExportPrinting", 1);
      const DevmodeBytes in = (header->mode & kDmModify) != 0 ? CallerDevmode(header->devmodeIn) : DevmodeBytes{};
      LoadDevMode(std::span<const uint8_t>(in.data, in.size));
      OpenSheet(info, 3, DocumentSheetFlags(header->mode, permitted));
      info->result = 0;
      return state.glue->AddPages(state.sheet, 0) != 0 ? 1 : 0;
    }
    case kSheetReasonGetInfoHeader: {
      auto* out = reinterpret_cast<PropSheetUiInfoHeader*>(lParam);
      if (out == nullptr) return 0;
      out->flags = (header->mode & kDmUserDefault) != 0 ? 22 : 6;
      out->title = header->printerName;
      GOSFactory* factory = GetOSFactory();
      out->instance = factory != nullptr ? factory->GetModuleHandle() : nullptr;
      out->icon = 0;
      return 1;
    }
    case kSheetReasonDestroy:
      CloseSheet();
      UseAdminHandle(0);
      CloseAdminHandle();
      return 1;
    case kSheetReasonSetResult: {
      auto* set = reinterpret_cast<SetResultInfo*>(lParam);
      if (set == nullptr || state.sheet == nullptr) return 0;
      if (set->result == Cpsui::kOk) {
        GAttributeComposite* settings = state.sheet->settings;
        const int32_t write = (state.sheet->flags & 3) == 0 ? 1 : 0;
        if (ApplySettings(settings, write) != 0) ExportToCompanion("ExportPrinting");
        if (GValueAttribute* show = FindValueAttribute(settings, E::ShowJobName))
          SetPrinterDword(this, "DontShowJobName", show->GetValue() != 0 ? 0 : 1);
        if ((header->mode & (kDmUpdate | kDmCopy)) != 0 && header->devmodeOut != nullptr && Devmode() != nullptr)
          Devmode()->CopyOut(OutputBuffer(*header));
      }
      info->result = static_cast<uintptr_t>(set->result);
      return 1;
    }
    default: return 0;
  }
}

intptr_t GUIDriver::DevicePropertySheets(PropSheetUiInfo* info, intptr_t lParam) {
  RecheckPrinterData();
  if (info == nullptr || info->lParamInit == 0) return -1;
  auto* header = reinterpret_cast<DevicePropertyHeader*>(info->lParamInit);
  GUIDocumentState& state = DocumentState();
  switch (info->reason) {
    case kSheetReasonInit: {
      LoadDevMode({});
      OpenSheet(info, 4, (header->flags & kDpsNoPermission) != 0 ? SheetFlags::kNoPermission
                                                                   : SheetFlags::kNoPrinterWrite);
      const int32_t added = state.glue->AddPages(state.sheet, 0);
      info->result = 0;
      SetPrinterDword(this, "ExportConfig", 1);
      GOSFactory* factory = GetOSFactory();
      MPersistentComponent* physical =
          state.sheet->settings != nullptr ? state.sheet->settings->FindById(A::PhysicalGroup) : nullptr;
      if (factory != nullptr && dynamic_cast<GAttributeComposite*>(physical) != nullptr)
        factory->SavePool(this, "PhySetting", physical);
      (void)added;
      return 1;
    }
    case kSheetReasonGetInfoHeader: {
      auto* out = reinterpret_cast<PropSheetUiInfoHeader*>(lParam);
      if (out == nullptr) return 1;
      out->flags = 6;
      out->title = header->printerName;
      GOSFactory* factory = GetOSFactory();
      out->instance = factory != nullptr ? factory->GetModuleHandle() : nullptr;
      out->icon = kDeviceSheetIcon;
      return 1;
    }
    case kSheetReasonDestroy: CloseSheet(); return 1;
    case kSheetReasonSetResult: {
      auto* set = reinterpret_cast<SetResultInfo*>(lParam);
      if (set == nullptr || state.sheet == nullptr) return 1;
      if (set->result == Cpsui::kOk && (state.sheet->flags & SheetFlags::kNoPermission) == 0) {
        GAttributeComposite* settings = state.sheet->settings;
        const bool applied = ApplySettings(settings, 1) != 0;
        if (applied) ExportToCompanion("ExportConfig");
        auto* physical = settings != nullptr ? dynamic_cast<GAttributeComposite*>(settings->FindById(A::PhysicalGroup))
                                             : nullptr;
        if (physical != nullptr && MatchesPhysicalSettings(physical) == 0) {
          // The printer's default DEVMODE takes the options as the new
          // installation constrains them (no two sides without the unit):
          // else every job of the defaults is refused by the print query.
          if (applied) SetPrinterDevMode();
          if (GOSFactory* factory = GetOSFactory()) {
            factory->SetPrinterString(this, "LastUpdated", StatusDateText());
            factory->SetPrinterString(this, "LastUpdateType", u"User");
          }
        }
      }
      info->result = static_cast<uintptr_t>(set->result);
      return 1;
    }
    default: return 0;
  }
}

int32_t GUIDriver::PrinterProperties(void* window, ::PrinterHandle printer) {
  DevicePropertyHeader header{sizeof(DevicePropertyHeader), 0, printer, nullptr};
  uint32_t result = 1;
  CommonPropertySheetUI(window, &DrvDevicePropertySheets, reinterpret_cast<intptr_t>(&header), &result);
  return result != 0 ? 1 : 0;
}
