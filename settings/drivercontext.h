// The per-printer state that both libraries share: the printer's names, the
// printer model handed over by the driver server, the job settings and the
// answers to the device questions (papers, sources, resolutions, the model).
//
// It is the virtual base of the host objects (the interface library's UI
// driver, the graphics library's device); the host implements the pure
// operations and overrides the paper and form questions to add its spooler
// forms. The context owns every model part it is given: each setter deletes the
// part it replaces. It has no lock: one caller uses it at a time, from acquire
// to release at the driver server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/idindex.h"
#include "settings/devmodecontext.h"
#include "settings/media.h"

class GPrinterIdentity;
class GPeripheralComposite;
class GResourceMappingList;
class GAttributeComposite;
class GConfiguration;
class GMediaPool;
class GMedia;
class GTray;
class GResourceMapping;
class GCustomMediaSize;
class GDeviceFontListComposite;
class MPersistentComponent;
class MPersistentComposite;
class GDriverExtensionManager;

// Results of ManageExtension beyond the extension manager's own.
inline constexpr int32_t kExtensionsDisabled = 5;
inline constexpr int32_t kExtensionBadName = 87;       // not a bare module name
inline constexpr int32_t kExtensionAccessDenied = 5005;  // caller may not administer the printer
inline constexpr int32_t kExtensionNoManager = 126;     // no extension host in this build

// Application flags.
inline constexpr uint32_t kAppFlagPublicOnly = 0x40100;
inline constexpr uint32_t kAppFlagMonochrome = 0x80;
inline constexpr uint32_t kAppFlagPaperFromPool = 0x200;

// Handle hash of the driver server's tables.
inline uint32_t HashHandle(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 16)); }

// Enumeration callbacks: (item, mapping entry or null, running index,
// caller's key, match out) -> 1 to go on.
using PaperSizeCallback = int32_t (*)(GMedia* media, GResourceMapping* entry, int32_t index, void* key,
                                      int32_t* match);
using InputTrayCallback = int32_t (*)(GTray* tray, GResourceMapping* entry, int32_t index, void* key,
                                      int32_t* match);
// Also given the user source's name (or null).
using PaperSourceCallback = int32_t (*)(GResourceMapping* entry, const std::u16string* name, int32_t index,
                                        void* key, int32_t* match);
// Spooler forms: (ordinal, media key, form name, user data) -> 1 to go on.
using FormCallback = int32_t (*)(int32_t ordinal, MediaKey key, const std::u16string& name, void* user);
// Built-in forms: (form name, user data) -> non-zero to go on.
using BuiltInFormCallback = int32_t (*)(const std::u16string& name, void* user);

class GDriverContext : public GDevmodeContext {
 public:
  GDriverContext();
  ~GDriverContext() override;
  GDriverContext(const GDriverContext&) = delete;
  GDriverContext& operator=(const GDriverContext&) = delete;

  // Virtual operations, in their fixed order. The settings holder of each
  // library fills the pure ones and overrides the paper and form questions to
  // add its spooler forms; the bodies here are what a context without forms
  // answers.
  virtual void RefreshApplicationFlags() = 0;
  virtual void* GetDevice() = 0;
  virtual void* GetUIDriver() = 0;
  // The defaults record (group 360).
  virtual GAttributeComposite* NewDefaultSettings() = 0;
  // Builds the job settings and stores them (SetJobSettings); answers them.
  virtual GAttributeComposite* CreateJobSettings() = 0;
  // Asks the device-query provider for the installed options and writes
  // them into the device configuration; 603 without a provider or
  // configuration. The flag is the subclasses'.
  virtual int32_t QueryDevice(int32_t flag);
  virtual int32_t ApplyInstalledOptions(GAttributeComposite* group);
  // Re-initialises a reused object for the identity (may be null).
  virtual void InvalidateCaches(GPrinterIdentity* identity);
  virtual void OnCached() = 0;
  virtual int32_t ReleaseMemory();
  virtual int16_t GetCachedValue();
  virtual int32_t IsPaperAvailable(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY,
                                   int32_t customWindow, uint16_t windowsCode);
  // Whether the printer is reached through a print server (its level-2
  // information names one); 0 in the base.
  virtual int32_t IsRemotePrinter();
  virtual int32_t IsSourceAvailable(uint16_t code);
  virtual int32_t IsResolutionSupported(int16_t x, int16_t y);
  virtual int32_t WindowsPaperToMediaKey(uint16_t code, MediaKey* key);
  virtual int32_t MediaKeyToWindowsPaper(MediaKey key, uint16_t* code);
  virtual MediaKey GetDefaultPaperKey();
  // Gives the size a free user key (16385..17383) and inserts it in the list
  // (group 276), replacing a size of the same name; 0 when no key is free.
  virtual int32_t AllocateCustomPaperKey(MPersistentComponent* list, GCustomMediaSize* size);
  // Takes the size out of the list and deletes it: 1; 0 when absent.
  virtual int32_t RemoveCustomPaper(MPersistentComponent* list, GCustomMediaSize* size,
                                    GAttributeComposite* settings);
  // The spooler forms a tray or a job may take; the base has none (0 callbacks).
  virtual int32_t EnumFormsForTrays(FormCallback callback, void* user, int32_t customWindow,
                                    GAttributeComposite* settings);
  virtual int32_t EnumAvailableForms(FormCallback callback, void* user, int32_t customWindow,
                                     GAttributeComposite* settings);
  // Orientation (265) and resolution (249: 323, 324) from the settings.
  virtual int32_t CheckPaperKeyForSettings(GAttributeComposite* settings, MediaKey key);
  // 1 when the model supports the key, 2 when not.
  virtual int32_t CheckPaperKey(MediaKey key, int32_t orientation, int16_t resolutionX, int16_t resolutionY);
  virtual std::u16string GetModelString();
  // The resource module: the driver's module directory joined with the model
  // string; empty in the base, which knows no module directory.
  virtual std::u16string GetResourceModulePath();
  virtual GPrinterIdentity* NewIdentity() = 0;
  virtual int32_t FindNamedPreset(const std::u16string& name, GAttributeComposite* target);
  // A form key of the host mapped to a model key; the base keeps the key.
  virtual MediaKey MapPaperKey(GAttributeComposite* settings, MediaKey key);
  virtual int32_t ManageExtension(const std::u16string& name, int32_t remove);
  virtual int32_t EnumBuiltInForms(BuiltInFormCallback callback, void* user);
  virtual int32_t IsBuiltInForm(GCustomMediaSize* size);
  // Matches forms by size or by the paper's display name; only the UI driver
  // can (it loads the resource module), so the base answers 0.
  virtual int32_t MediaKeyToWindowsPaperByName(MediaKey key, uint16_t* code);
  // 1 when the job's physical group (365) has 197 = 1; 0 in the base.
  virtual int32_t UsesSourceNames();
  // The settings tree of the host's DEVMODE object.
  virtual GAttributeComposite* GetDevmodeSettings() = 0;

  // Whether the caller holds the printer's administer right (the host knows
  // the caller; the base asks the spooler's printer record).
  virtual int32_t CallerMayAdminister();

  // Enumerations. Callbacks answer 1 to go on; they set *match to 1 on a
  // match. The running index counts the items passed on. Answer 1 when
  // anything matched, else -1.
  virtual int32_t EnumPaperSizes(PaperSizeCallback callback, void* key, int32_t orientation, uint16_t resolutionX,
                                 uint16_t resolutionY, int32_t useMapping, int32_t customWindow, int32_t* index);
  virtual int32_t EnumInputTrays(InputTrayCallback callback, void* key, int32_t useMapping, int32_t* index);
  virtual int32_t EnumPaperSources(PaperSourceCallback callback, void* key, int32_t withEntries, int32_t* index);
  // Adds a mapping per user source (group 701 of the job settings) to the
  // list; answers the 701 group, or null.
  virtual MPersistentComponent* AddUserSourceMappings(GResourceMappingList* list);
  virtual int32_t IsUserSource(uint16_t code);
  // Whether the user size of the key lies within the model's custom range.
  virtual int32_t IsCustomSizeInRange(MediaKey key, GAttributeComposite* settings);

  // Printer-data pools of this printer.
  virtual MPersistentComponent* LoadPool(const std::string& name, int32_t text);
  virtual int32_t SavePool(const std::string& name, MPersistentComponent* tree);
  // Passes the tree (taken) through the compact form against this printer's
  // schema and saves it under the name, or its id in decimal.
  virtual int32_t StorePoolCompact(MPersistentComponent* tree, const std::string* name);
  virtual int32_t UpgradePool(const std::string& name);
  virtual int32_t UpgradeStoredObject(int32_t key);
  // The "AddedFonts" pool brought in step with the mass-storage slots; the
  // caller owns the answer.
  virtual GDeviceFontListComposite* LoadAddedFonts();
  virtual int32_t MatchesPhysicalSettings(GAttributeComposite* group);

  // Names and flags.
  std::u16string PrinterName() const override { return printerName_; }
  std::u16string DriverName() const override { return driverName_; }
  const std::u16string& PortName() const { return portName_; }
  // The names themselves, for callers that only compare them.
  const std::u16string& PrinterNameRef() const { return printerName_; }
  const std::u16string& DriverNameRef() const { return driverName_; }
  const std::u16string& FourthName() const { return fourthName_; }
  void SetNames(const std::u16string& printer, const std::u16string& driver, const std::u16string& port);
  void SetFourthName(const std::u16string& name) { fourthName_ = name; }
  uint32_t GetAppFlags() const { return appFlags_; }
  void SetAppFlags(uint32_t flags) { appFlags_ = flags; }
  uint32_t GetDocumentFlag() const { return documentFlag_; }
  void SetDocumentFlag(uint32_t flag) { documentFlag_ = flag; }

  // Model parts, owned.
  MPersistentComponent* GetModelRoot() const { return modelRoot_; }
  GResourceMappingList* GetPaperMapping() const { return paperMapping_; }
  GResourceMappingList* GetSourceMapping() const { return sourceMapping_; }
  GResourceMappingList* GetResourceMappings() const { return resourceMappings_; }
  void SetModelRoot(MPersistentComponent* root);
  void SetPaperMapping(GResourceMappingList* list);
  void SetSourceMapping(GResourceMappingList* list);
  void SetResourceMappings(GResourceMappingList* list);
  // The model file the parts were restored from; empty when not from a file.
  const std::string& ModelFile() const { return modelFile_; }
  void SetModelFile(std::string path) { modelFile_ = std::move(path); }
  GAttributeComposite* GetJobSettings() const { return jobSettings_; }
  // Takes the tree (deleting the previous one).
  void SetJobSettings(GAttributeComposite* settings);

  // Model queries; borrowed nodes, null when missing.
  GConfiguration* GetDeviceConfiguration() const;
  MPersistentComponent* FindConfigurationNode(int32_t id) const override;
  GMediaPool* GetMediaPool() const;
  MPersistentComponent* GetBinPool() const;
  MPersistentComponent* GetPdlGenerator() const;
  GMediaPool* GetEffectiveMediaPool();
  int32_t GetConfigValue() const;
  bool IsNameFree(const std::string& name) const;

  // The job's driver-extension manager, or null; borrowed: whoever installs
  // it keeps it alive until it installs null.
  GDriverExtensionManager* ExtensionManager() const { return extensionManager_; }
  void SetExtensionManager(GDriverExtensionManager* manager) { extensionManager_ = manager; }

  // What the DEVMODE and the compact codec ask of the printer.
  const void* SchemaKey() const override { return modelRoot_; }
  uint64_t SchemaGeneration() const override { return modelGeneration_; }
  GCompactCodec* SchemaCache() const override;
  MPersistentComponent* NewDefaultSettings() const override;
  uint32_t ApplicationFlags() const override { return appFlags_; }
  int16_t SerialisationKind() const override;
  bool ConfigurationValue(int32_t id, int16_t* value) const override;
  int16_t ModelColourMode() const override;
  bool MediaKeyToWindowsPaper(int16_t key, int16_t* code) const override;
  bool WindowsPaperToMediaKey(int16_t code, int16_t* key) const override;
  int16_t DefaultPaperKey() const override;
  bool SourceToWindowsBin(int16_t source, int16_t* bin) const override;
  bool WindowsBinToSource(int16_t bin, int16_t* source) const override;
  // These forward to the virtual operations above, so a host's forms and
  // trays answer the DEVMODE as well. None of them builds job settings: the
  // DEVMODE may be asking while they are being built.
  GMediaPool* EffectiveMediaPool() const override;
  int16_t MapJobPaperKey(MPersistentComponent* settings, int16_t key) const override;
  bool PaperCodeAvailable(int32_t orientation, int16_t resolution, int32_t strict, int16_t code) const override;
  bool ResolutionPairSupported(int16_t x, int16_t y) const override;
  bool SourceCodeAvailable(int16_t bin) const override;
  bool SourceCodeIsUser(int16_t bin) const override;
  bool ResourceSourceValue(int16_t bin, int16_t* source) const override;
  bool ResourceBinCode(int16_t source, int16_t* bin) const override;
  std::vector<std::string> UserSourceNames() const override;

 protected:
  // The job settings, made by CreateJobSettings when missing.
  GAttributeComposite* EnsureJobSettings();

 private:
  // The configuration of the model's peripheral with this id; null when missing.
  MPersistentComponent* PeripheralConfiguration(int32_t node) const;
  void LoadModelPools(MPersistentComponent* o, MPersistentComponent* g, MPersistentComponent* j);

  std::u16string printerName_;
  std::u16string driverName_;
  std::u16string portName_;
  std::u16string fourthName_;
  uint32_t appFlags_ = 0;
  MPersistentComponent* modelRoot_ = nullptr;
  std::string modelFile_;
  // Searches of the model and of its device configuration, asked for on
  // every settings step.
  mutable GIdIndex modelIndex_;
  mutable GIdIndex configurationIndex_;
  uint64_t modelGeneration_ = 0;
  int32_t dirty_ = 1;
  int16_t cachedValue_ = 0;
  GResourceMappingList* paperMapping_ = nullptr;
  GResourceMappingList* sourceMapping_ = nullptr;
  GResourceMappingList* resourceMappings_ = nullptr;
  GAttributeComposite* jobSettings_ = nullptr;
  GMediaPool* symmetricPool_ = nullptr;
  MediaKey defaultPaperKey_ = 0;
  uint32_t documentFlag_ = 0;
  GDriverExtensionManager* extensionManager_ = nullptr;
  // Passes pools through the compact form against this printer's schema.
  mutable std::unique_ptr<GCompactCodec> codec_;
};

// Bare module names only: no separators, no "..", no drive or stream colon.
bool IsBareModuleName(const std::u16string& name);
