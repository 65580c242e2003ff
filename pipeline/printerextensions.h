// The driver-extension manager of one printer: registers and unregisters
// driver extension modules (their records go to settings group 368, their
// settings blocks to group 367, their trays and bins to the printer-data
// pools), and at print time loads the registered print-time modules for the
// document and lets them add bytes at the document and page boundaries.
//
// Registration is all or nothing: every change is prepared on copies and
// stored only when every step, the extension's included, has succeeded.
// Modules are named by bare file name and load from the driver's module
// directory only (core/dynlib.h); a record the extension fills is read field
// by field, each bounded by its size, and device lists are capped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/driverextensionapi.h"
#include "pipeline/driverextensionmanager.h"

class GAttributeComposite;
class GCountedPtr;
class GCommand;
class GDriverContext;
class GDynamicLibrary;
class MPersistentComponent;

// Registration and unregistration results beyond the extensions' own.
namespace ExtensionResult {
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kMissingModule = 1;
inline constexpr uint16_t kNoInputMap = 7;
inline constexpr uint16_t kNoOutputMap = 8;
inline constexpr uint16_t kListFull = 9;
inline constexpr uint16_t kNotRegistered = 10;
inline constexpr uint16_t kBlockShorter = 11;
inline constexpr uint16_t kNameTaken = 13;
inline constexpr uint16_t kEmptyString = 14;
inline constexpr uint16_t kBlockTooLong = 15;
inline constexpr uint16_t kNoDevices = 16;  // the extension named devices but gave none
}  // namespace ExtensionResult

inline constexpr int32_t kMaxDriverExtensions = 4;
inline constexpr uint16_t kMaxSettingsBlock = 50;

// What an extension's value query sees: the job, the command being processed
// and the printer's generator.
struct DriverExtensionExchange {
  GDriverContext* owner = nullptr;
  GAttributeComposite* settings = nullptr;
  GCommand* command = nullptr;
  MPersistentComponent* generator = nullptr;
  std::array<std::string, kMaxDriverExtensions> uniqueNames;
  std::array<std::string, kMaxDriverExtensions> blocks;
  uint16_t count = 0;
};

class GPrinterExtensionManager : public GDriverExtensionManager {
 public:
  // `query` is the hosting library's QVDrv_QueryInterface.
  GPrinterExtensionManager(GDriverContext* owner, QVDrvQueryInterfaceFn query);
  ~GPrinterExtensionManager() override;
  GPrinterExtensionManager(const GPrinterExtensionManager&) = delete;
  GPrinterExtensionManager& operator=(const GPrinterExtensionManager&) = delete;

  // Changes the owner's job settings (groups 367, 368) and the pools; the
  // caller stores the settings on success.
  uint16_t RegisterExtension(const std::u16string& fileName);
  uint16_t UnregisterExtension(const std::u16string& fileName);
  uint16_t Manage(const std::u16string& fileName, int32_t remove) {
    return remove != 0 ? UnregisterExtension(fileName) : RegisterExtension(fileName);
  }

  void BeginDocument(GDocumentStart& command) override;
  void EndDocument(GDocumentEnd& command) override;
  GCommand* AddPageStartData(GPageStart& command, int32_t hookFlag) override;
  GCommand* AddPageEndData(GPageEnd& command, int32_t hookFlag) override;
  bool WantsPageData(int32_t hookFlag) const override;
  bool IsExtensionData(int32_t id, const std::vector<std::string>& texts) const override;

  // The settings block of the registration with the unique name (the last
  // one): 10 none or empty, 2 block longer than the buffer, 11 shorter, 0 equal.
  uint16_t GetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName) const;

  // A value query with the settings tree of a property sheet (or none):
  // records the printer's generator for the query first.
  uint16_t GetValue(int32_t valueId, uint16_t* out, GAttributeComposite* tree);

  // The manager a context handed back by an extension names, when it is one
  // of this process's live managers; else null (the pointer is not followed).
  static GPrinterExtensionManager* Live(void* context);

  // Group 368 of the owner's job settings, which holds the registrations;
  // null when the owner has none.
  GAttributeComposite* FindRegistrations() const;

  DriverExtensionExchange& Exchange() { return exchange_; }
  GDriverContext* Owner() const { return owner_; }
  // 12 for a PCL XL generator, 11 for PCL 5e, else 0.
  int32_t GeneratorKind() const;

 private:
  struct Loaded;

  uint16_t Prepare(const std::u16string& fileName, struct Registration& registration) const;
  // The extension's devices into (or out of) the printer-data pools and the
  // device names of `physical` (group 365); the pools are stored on success.
  uint16_t AddDevices(const DriverExtensionRegistrationTable& table, uint32_t flags, GAttributeComposite* physical);
  uint16_t RemoveDevices(const DriverExtensionRegistrationTable& table, uint32_t flags, GAttributeComposite* physical);
  uint16_t ChangeDevices(const DriverExtensionRegistrationTable& table, uint32_t flags, GAttributeComposite* physical,
                         bool add);
  uint16_t Commit(GAttributeComposite* settings, const struct Registration& registration, GCountedPtr& list,
                  GCountedPtr& blocks, bool registering);
  void CollectData(int32_t event, int32_t compositeId, GCommand& command);
  GCommand* PageData(GCommand& command, int32_t event, bool dataFirst);
  void ReleaseDocument();

  GDriverContext* owner_;
  QVDrvQueryInterfaceFn query_;
  std::array<std::unique_ptr<Loaded>, kMaxDriverExtensions> loaded_;
  DriverExtensionExchange exchange_;
  // What the extensions gave for the latest document start and end, by
  // composite id, for the generators to confirm.
  std::vector<std::pair<int32_t, std::vector<std::string>>> attached_;
};

// The registrations of the job settings (group 368, list 987) as records: the
// number of entries with an index below 4, each at its index.
int32_t ReadRegistrations(GAttributeComposite* settings, std::array<DriverExtensionRecord, kMaxDriverExtensions>& records,
                          std::array<bool, kMaxDriverExtensions>& present);
// The settings blocks of group 367 list 997 by registration index.
void ReadSettingsBlocks(GAttributeComposite* settings, std::array<std::string, kMaxDriverExtensions>& blocks);
// Replaces the block of every entry of group 367 list 997 with the index;
// answers whether there was one.
bool WriteSettingsBlock(GAttributeComposite* settings, int16_t index, const std::string& block);
// The empty lists as a model holds them (one entry with index 100), so that
// the settings' stored forms know the lists' layout.
GAttributeComposite* NewRegistrationList();
GAttributeComposite* NewSettingsBlockList();
// A module name from a record as the loader takes it (its bytes as Latin-1);
// the loader accepts bare file names of the driver's directory only.
std::u16string ExtensionModuleName(const std::string& name);
// A fixed field as a string: up to the first zero, never past the field.
std::string FieldText(const char* field, size_t size);
