// The per-printer host of the interface library.
//
// The driver server creates it through the library's OS-services factory for
// a printer key, restores the printer model into it and hands its driver
// interface (GDriverBase) to the printer-interface exports; one export call
// uses it at a time. It is the settings holder of the printer's DEVMODE and
// the driver context shared with the kernel device, plus one operation per
// export. A reused driver is re-targeted to the new key's printer.
//
// All spooler and printer-data calls go through PrinterHandle(): the
// administrator handle while one is in use, else the caller's handle (which
// the driver does not own). The administrator handle is the driver's and is
// closed when it is re-targeted or destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "settings/devmodeholder.h"
#include "winnt40/printerkey.h"
#include "winnt40/uitypes.h"

class GMedia;
class GAttributeComposite;
struct GUIDocumentState;
struct GUISheetInfo;

// The interface the driver server hands out: the printer-interface
// operations of a UI driver.
class GDriverBase {
 public:
  virtual ~GDriverBase() = default;
  virtual int32_t DeviceCapabilities(PrinterHandle printer, const char16_t* deviceName, uint16_t index, void* output,
                                     const uint8_t* devmode) = 0;
  virtual int32_t ConvertDevMode(const char16_t* printerName, const uint8_t* devmodeIn, uint8_t* devmodeOut,
                                 int32_t* needed, uint32_t mode) = 0;
  virtual int32_t DevQueryPrintEx(DevQueryPrintInfo* info) = 0;
  virtual int32_t UpgradePrinter(uint32_t level, const DriverUpgradeInfo1* info) = 0;
  virtual int32_t PrinterEvent(const char16_t* printerName, int32_t event, uint32_t flags, intptr_t lParam) = 0;
  virtual int32_t ManageExtension(const std::u16string& name, int32_t remove) = 0;
  // Property sheets (uisheets.cpp) and document events (uidocevents.cpp).
  virtual int32_t DocumentProperties(void* window, PrinterHandle printer, const char16_t* deviceName,
                                     uint8_t* devmodeOut, const uint8_t* devmodeIn, uint32_t mode) = 0;
  virtual int32_t AdvancedDocumentProperties(void* window, PrinterHandle printer, const char16_t* deviceName,
                                             uint8_t* devmodeOut, const uint8_t* devmodeIn) = 0;
  virtual int32_t PrinterProperties(void* window, PrinterHandle printer) = 0;
  virtual intptr_t DocumentPropertySheets(PropSheetUiInfo* info, intptr_t lParam) = 0;
  virtual intptr_t DevicePropertySheets(PropSheetUiInfo* info, intptr_t lParam) = 0;
  virtual int32_t DocumentEvent(PrinterHandle printer, uint64_t dc, uint16_t event, uint32_t inSize, void* in,
                                uint32_t outSize, void* out) = 0;
  // The driver-server handle a property sheet keeps between its first and
  // last call.
  virtual int32_t SheetHandle() const = 0;
  virtual void SetSheetHandle(int32_t handle) = 0;
};

class GUIDriver : public GDevmodeHolder, public GDriverBase {
 public:
  // Rows of the paper list cache: 64 characters a name.
  static constexpr size_t kPaperNameChars = 64;
  static constexpr size_t kBinNameChars = 24;
  static constexpr uint16_t kCustomSizeIndex = 256;
  static constexpr size_t kPrivateBlockSize = 1538;

  GUIDriver(::PrinterHandle printer, const std::u16string& printerName, const std::u16string& driverName,
            const std::u16string& portName);
  ~GUIDriver() override;

  // ---- handles and identity ----
  uint32_t PrinterHandle() override;
  ::PrinterHandle OwnPrinterHandle() const { return printer_; }
  int32_t OpenAdminHandle();
  int32_t CloseAdminHandle();
  void UseAdminHandle(int32_t flag);
  int32_t CanWritePrinterData();
  int32_t SetPrinterDevMode();
  void GetIdentity(std::u16string* printerName, ::PrinterHandle* printer, int32_t* flag) const;
  std::u16string GetHelpFilePath();
  int32_t RefreshApplication();

  // ---- printer interface ----
  int32_t DeviceCapabilities(::PrinterHandle printer, const char16_t* deviceName, uint16_t index, void* output,
                             const uint8_t* devmode) override;
  int32_t ConvertDevMode(const char16_t* printerName, const uint8_t* devmodeIn, uint8_t* devmodeOut,
                         int32_t* needed, uint32_t mode) override;
  int32_t DevQueryPrintEx(DevQueryPrintInfo* info) override;
  int32_t UpgradePrinter(uint32_t level, const DriverUpgradeInfo1* info) override;
  int32_t PrinterEvent(const char16_t* printerName, int32_t event, uint32_t flags, intptr_t lParam) override;
  int32_t DocumentProperties(void* window, ::PrinterHandle printer, const char16_t* deviceName, uint8_t* devmodeOut,
                             const uint8_t* devmodeIn, uint32_t mode) override;
  int32_t AdvancedDocumentProperties(void* window, ::PrinterHandle printer, const char16_t* deviceName,
                                     uint8_t* devmodeOut, const uint8_t* devmodeIn) override;
  int32_t PrinterProperties(void* window, ::PrinterHandle printer) override;
  intptr_t DocumentPropertySheets(PropSheetUiInfo* info, intptr_t lParam) override;
  intptr_t DevicePropertySheets(PropSheetUiInfo* info, intptr_t lParam) override;
  int32_t DocumentEvent(::PrinterHandle printer, uint64_t dc, uint16_t event, uint32_t inSize, void* in,
                        uint32_t outSize, void* out) override;
  int32_t SheetHandle() const override { return sheetHandle_; }
  void SetSheetHandle(int32_t handle) override { sheetHandle_ = handle; }

  // ---- device capabilities ----
  int32_t Fields();
  int32_t Papers(uint16_t* output);
  int32_t PaperSize(int32_t* output);
  int32_t PaperNames(char16_t* output);
  int32_t MinExtent();
  int32_t MaxExtent();
  int32_t Bins(uint16_t* output);
  int32_t BinNames(char16_t* output);
  int32_t Duplex();
  int32_t Size();
  int32_t Extra();
  int32_t Version();
  int32_t DriverVersion();
  int32_t EnumResolutions(int32_t* output);
  int32_t FileDependencies(char16_t* output);
  int32_t TrueType();
  int32_t Orientation();
  int32_t Copies();
  int32_t Collate();
  int32_t ColorDevice();
  int32_t PrivateCapability(void* output);
  int32_t OtherCapability(uint16_t index, void* output);
  // The paper list (names, indexes, sizes in tenths of a millimetre); each
  // output may be null. The count, or -1 when there is none.
  int32_t EnumPapers(char16_t* names, uint16_t* indexes, int32_t* sizes);

  // ---- printer events ----
  int32_t OnAddConnection(const char16_t* printerName);
  int32_t OnDeleteConnection();
  int32_t OnInitialize(const char16_t* printerName);
  int32_t OnDelete();
  int32_t OnCacheRefresh(const char16_t* printerName);
  int32_t OnCacheDelete();
  int32_t OnOtherEvent(const char16_t* printerName, int32_t event, uint32_t flags, intptr_t lParam);
  void LoadDimmFonts();
  void UpdateClientFiles(const std::u16string& printerName);

  // ---- forms ----
  // The form fits the media within the tolerance, or (with a resource
  // module) carries the display name of the media's paper.
  int32_t FormMatchesMediaOrName(const FormInfo1& form, const GMedia& media, FormTolerance tolerance,
                                 void* resourceModule);

  // ---- driver-context operations answered here ----
  void* GetDevice() override { return nullptr; }
  void* GetUIDriver() override { return static_cast<GDriverBase*>(this); }
  // After a query of its own (flag 0) that succeeded, lets every UI
  // extension take up the configuration: 1 when one reported an error.
  int32_t QueryDevice(int32_t flag) override;
  void InvalidateCaches(GPrinterIdentity* identity) override;
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override;
  int32_t ManageExtension(const std::u16string& name, int32_t remove) override;
  int32_t MediaKeyToWindowsPaperByName(MediaKey key, uint16_t* paperIndex) override;
  int32_t IsOption197On();

  // The held DEVMODE as loaded: the caller's, or the printer's.
  std::span<const uint8_t> HeldDevmode() const;

  // ---- document events (uidocevents.cpp) ----
  int32_t ShowManualDuplexInstructions();
  // The state of the device context this driver serves (made on first use).
  GUIDocumentState& DocumentState();

  // ---- watermark overlay (uiwatermark.cpp) ----
  int32_t LoadWatermarkOverlay();
  int32_t DrawWatermarkOverlay(uint64_t dc);
  int32_t BuildWatermarkFont(MPersistentComponent* entry);
  int32_t DrawWatermarkText(uint64_t dc);
  void BuildDefaultWatermarks();

  // ---- property sheet hosting (uisheets.cpp) ----
  int32_t DocumentPropertiesDialog(void* window, ::PrinterHandle printer, const char16_t* deviceName,
                                   uint8_t* devmodeOut, const uint8_t* devmodeIn, uint32_t mode);
  int32_t DocumentPropertiesCore(DocumentPropertyHeader* header);
  GUISheetInfo* NewSheetRecord();
  void DeleteSheetRecord(GUISheetInfo* record);
  // Whether the user may change printer-level settings (may leave the
  // administrator handle in use).
  int32_t SheetPermitted();
  uint32_t DocumentSheetFlags(uint32_t mode, int32_t permitted);

 private:
  struct PaperRow {
    std::u16string name;
    uint16_t index = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  int32_t RebuildPaperList();
  int32_t PackedExtent(MediaKey key);
  // Fills the bin entries (names or codes, either output may be null);
  // count or -1.
  int32_t EnumBins(bool forNames, char16_t* names, uint16_t* codes);
  int32_t LoadHeldDevmode(const uint8_t* devmode);
  int16_t HeldField16(size_t offset) const;
  // Opens the printer for ConvertDevMode: all access for a local printer.
  ::PrinterHandle OpenForConversion(const std::u16string& name);
  int32_t StoreDefaultDevmode();
  void UpgradeStoredPools(int32_t* upgraded);
  void OpenSheet(PropSheetUiInfo* info, int32_t pageSet, uint32_t flags);
  void CloseSheet();
  void ExportToCompanion(const char* gate);

  ::PrinterHandle printer_ = kNoPrinter;
  ::PrinterHandle admin_ = kNoPrinter;
  int32_t useAdmin_ = 0;
  std::vector<PaperRow> papers_;
  std::u16string hostPath_;
  int32_t sheetHandle_ = 0;
  // Per device context: page counters, job name, overlay, job hooks, notice
  // and the open sheet (uidocevents.h).
  std::shared_ptr<GUIDocumentState> document_;
};
