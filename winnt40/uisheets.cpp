// Property sheet hosting: the document-properties calls, the document and
// device property sheets' reasons, and what OK writes. The pages themselves
// come from the UI extensions through GCPSOSUI.
#include <algorithm>
#include <cstring>

#include "core/osfactry.h"
#include "settings/attributecomposite.h"
#include "settings/devmode.h"
#include "settings/devmodebuffer.h"
#include "settings/valueattribute.h"
#include "winnt40/cpsosui.h"
#include "winnt40/uidocstate.h"
#include "winnt40/uidriver.h"
#include "winnt40/uieventids.h"

using namespace DevmodeLayout;
namespace E = EventIds;

namespace {

constexpr uint32_t kDmUpdate = 1, kDmCopy = 2, kDmPrompt = 4, kDmModify = 8;
constexpr uint32_t kDmAdvanced = 0x10, kDmUserDefault = 0x20, kDmNoPermission = 0x40;
constexpr uint32_t kPrivateBlockMode = 0x100A;
constexpr uint32_t kPrivateBlockMark = 0x51565156;
constexpr uint16_t kPrivateBlockSize = 152;
constexpr int32_t kIdOk = 1, kIdCancel = 2;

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

int32_t GUIDriver::DocumentPropertiesDialog(void*, ::PrinterHandle printer, const char16_t* deviceName,
                                            uint8_t* devmodeOut, const uint8_t* devmodeIn, uint32_t mode) {
  DocumentPropertyHeader header{28, 0, printer, deviceName, devmodeIn, devmodeOut, 0, mode};
  // A prompt needs the common property sheet and a window system to show it
  // in; the headless host answers "not done" for it.
  if ((mode & kDmPrompt) != 0) return 0;
  return DocumentPropertiesCore(&header);
}

int32_t GUIDriver::DocumentPropertiesCore(DocumentPropertyHeader* header) {
  if (header == nullptr || header->mode == 0 || header->devmodeOut == nullptr) return DevmodeSize(1);
  const uint32_t mode = header->mode;
  const DevmodeBytes in = (mode & (kDmModify | kDmPrompt)) != 0 ? CallerDevmode(header->devmodeIn) : DevmodeBytes{};
  LoadDevMode(std::span<const uint8_t>(in.data, in.size));
  int32_t answer = 1;
  size_t written = 0;
  if ((mode & (kDmUpdate | kDmCopy)) != 0) {
    written = Devmode() != nullptr ? Devmode()->CopyOut(std::span<uint8_t>(header->devmodeOut, kTotalSize)) : 0;
    answer = written != 0 ? 1 : 0;
  }
  if (mode == kPrivateBlockMode) {
    // The block goes only where the caller said its buffer reaches.
    std::span<uint8_t> out(header->devmodeOut, kPublicSize);
    const uint16_t size = GetU16(out, DevmodeLayout::kSizeOffset);
    const size_t extra = size <= kTotalSize ? std::max<size_t>(kTotalSize - size, kPrivateBlockSize) : 0;
    if (extra != 0 && size >= kSpecVersionOffset && header->outSize >= size + extra) {
      std::span<uint8_t> whole(header->devmodeOut, size + extra);
      PutU16(whole, DevmodeLayout::kDriverExtraOffset, static_cast<uint16_t>(extra));
      std::fill_n(whole.begin() + size, kPrivateBlockSize, 0);
      PutU32(whole, size, kPrivateBlockMark);
      PutU16(whole, size + 4, kPrivateBlockSize);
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
  record->modelRoot = GetModelRoot();
  record->moduleHandle = factory != nullptr ? factory->GetModuleHandle() : nullptr;
  return record;
}

void GUIDriver::DeleteSheetRecord(GUISheetInfo* record) {
  if (record == nullptr) return;
  delete record->osVersion;
  if (record->settings != nullptr) DeleteIfUnreferenced(record->settings);
  delete record->data;
  delete record;
}

intptr_t GUIDriver::DocumentPropertySheets(PropSheetUiInfo* info, intptr_t lParam) {
  auto* header = reinterpret_cast<DocumentPropertyHeader*>(info != nullptr ? info->lParamInit : lParam);
  if (header == nullptr) return -1;
  if (info == nullptr) {
    const int32_t result = DocumentPropertiesCore(header);
    UseAdminHandle(0);
    CloseAdminHandle();
    return result;
  }
  // The sheet itself needs the common property sheet's pages; what the
  // extensions add is theirs.
  GUIDocumentState& state = DocumentState();
  switch (info->reason) {
    case kSheetReasonInit: {
      LoadDevMode(CallerDevmode((header->mode & kDmModify) != 0 ? header->devmodeIn : nullptr).size != 0
                      ? std::span<const uint8_t>(CallerDevmode(header->devmodeIn).data,
                                                 CallerDevmode(header->devmodeIn).size)
                      : std::span<const uint8_t>());
      if (state.sheet != nullptr) DeleteSheetRecord(state.sheet);
      delete state.glue;
      state.sheet = NewSheetRecord();
      state.glue = new GCPSOSUI;
      state.sheet->sheetHandle = reinterpret_cast<uintptr_t>(info->comPropSheet);
      state.sheet->sheetFunction = reinterpret_cast<ComPropSheetFunction>(info->comPropSheetFunction);
      state.sheet->pageSet = 3;
      if ((header->mode & kDmNoPermission) != 0) state.sheet->flags = SheetFlags::kNoPermission;
      else if ((header->mode & kDmAdvanced) != 0) state.sheet->flags = SheetFlags::kNoPrinterWrite;
      info->result = 0;
      return state.glue->AddPages(state.sheet, 0) != 0 ? 1 : 0;
    }
    case kSheetReasonDestroy:
      if (state.glue != nullptr && state.sheet != nullptr) state.glue->RemovePages(state.sheet);
      delete state.glue;
      state.glue = nullptr;
      DeleteSheetRecord(state.sheet);
      state.sheet = nullptr;
      UseAdminHandle(0);
      CloseAdminHandle();
      return 1;
    default: return 0;
  }
}

intptr_t GUIDriver::DevicePropertySheets(PropSheetUiInfo* info, intptr_t) {
  if (info == nullptr || info->lParamInit == 0) return -1;
  return 0;
}

int32_t GUIDriver::PrinterProperties(void*, ::PrinterHandle) { return 0; }
