// Records that the interface library's exports take from the spooler and from
// applications. They keep the field order of their system counterparts with
// native pointer sizes; each size is checked here, once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/spooler.h"

// Device-capability indexes.
namespace DeviceCap {
inline constexpr uint16_t kFields = 1, kPapers = 2, kPaperSize = 3, kMinExtent = 4, kMaxExtent = 5, kBins = 6,
                          kDuplex = 7, kSize = 8, kExtra = 9, kVersion = 10, kDriver = 11, kBinNames = 12,
                          kEnumResolutions = 13, kFileDependencies = 14, kTrueType = 15, kPaperNames = 16,
                          kOrientation = 17, kCopies = 18, kCollate = 22, kColorDevice = 32, kPrivate = 20552;
}  // namespace DeviceCap

// DrvConvertDevMode modes.
inline constexpr uint32_t kConvertDevmode = 1;
inline constexpr uint32_t kConvertDevmode351 = 2;
inline constexpr uint32_t kDriverDefaultDevmode = 4;

// Printer events.
namespace PrinterEvent {
inline constexpr int32_t kAddConnection = 1, kDeleteConnection = 2, kInitialize = 3, kDelete = 4, kCacheRefresh = 5,
                         kCacheDelete = 6;
}  // namespace PrinterEvent

// DEVQUERYPRINT_INFO.
struct DevQueryPrintInfo {
  uint16_t cbSize;
  uint16_t level;
  PrinterHandle printer;
  const uint8_t* devmode;
  char16_t* errorText;
  uint32_t errorChars;  // room of errorText in characters; the top bit is not part of it
  uint32_t neededChars;
};
static_assert(sizeof(DevQueryPrintInfo) == 32 && offsetof(DevQueryPrintInfo, errorChars) == 24);

// DRIVER_UPGRADE_INFO_1.
struct DriverUpgradeInfo1 {
  const char16_t* printerName;
  const char16_t* oldDriverDirectory;
};
static_assert(sizeof(DriverUpgradeInfo1) == 16);

// The bytes of a caller's DEVMODE: its public size plus its driver extra, as
// its own size fields say; empty for null.
struct DevmodeBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
DevmodeBytes CallerDevmode(const uint8_t* devmode);

// PROPSHEETUI_INFO: the property-sheet call record.
struct PropSheetUiInfo {
  uint16_t cbSize;
  uint16_t version;
  uint16_t flags;
  uint16_t reason;  // 0 init, 2 destroy
  void* comPropSheet;
  void* comPropSheetFunction;
  intptr_t lParamInit;  // the property header
  uintptr_t userData;
  uintptr_t result;
};
static_assert(sizeof(PropSheetUiInfo) == 48);
inline constexpr uint16_t kSheetReasonInit = 0;
inline constexpr uint16_t kSheetReasonDestroy = 2;

// DOCUMENTPROPERTYHEADER and DEVICEPROPERTYHEADER: what the sheet is about.
struct DocumentPropertyHeader {
  uint16_t cbSize;
  uint16_t reserved;
  PrinterHandle printer;
  const char16_t* printerName;
  const uint8_t* devmodeIn;
  uint8_t* devmodeOut;
  uint32_t outSize;
  uint32_t mode;
};
struct DevicePropertyHeader {
  uint16_t cbSize;
  uint16_t flags;
  PrinterHandle printer;
  const char16_t* printerName;
};
static_assert(sizeof(DocumentPropertyHeader) == 40 && offsetof(DocumentPropertyHeader, outSize) == 32);
static_assert(sizeof(DevicePropertyHeader) == 16 && offsetof(DevicePropertyHeader, printerName) == 8);

// Document events.
inline constexpr uint16_t kDocumentEventCreateDcPre = 1;
inline constexpr uint16_t kDocumentEventDeleteDc = 10;
