// The settings holder: the part of each per-printer host (the UI driver, the
// kernel graphics device) that keeps the current DEVMODE object and turns it,
// with the printer-level groups stored as printer data (pools "365", "366",
// "368"), into the job settings; and writes a changed tree back the same way.
// It also keeps media keys and the spooler's form list in step
// (devmodeholderforms.cpp).
//
// Printer-level groups travel as pools, never in the DEVMODE; loading defaults
// creates missing pools but never overwrites stored ones, not even those it
// cannot read, since a DEVMODE of another layout must not cost the printer its
// installed options. Pools are outside data and are restored with the
// settings-class allow-list. The hold PIN (284) belongs to one job: it is
// stripped from every pool and from the per-user DEVMODE copy the holder
// writes.
//
// Keys: below 0x4000 the model's papers; 0x4000 the job's custom size;
// 0x4001..17383 spooler forms (key = form position + 0x3FFF). The kernel build
// reads forms but never changes them, stores no pools and has no
// application-flag gate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/os/forms.h"
#include "settings/drivercontext.h"

class GDevmode;
class GMedia;
class GCustomMediaSize;
class GPrinterDataCache;
class GOSFactory;

namespace HolderKeys {
inline constexpr int32_t kFormKeyBase = 0x3FFF;  // key = position + base
inline constexpr uint16_t kCustomPaperIndex = 256;  // DMPAPER_USER
inline constexpr int32_t kHoldPin = 284;
inline constexpr int32_t kWatermarkOrigin = 1125;
inline constexpr int16_t kPrinterWatermark = 1;
inline constexpr int16_t kLocalWatermark = 2;
}  // namespace HolderKeys

// Two sizes are equal when each dimension differs by at most this much
// (thousandths of a millimetre).
struct FormTolerance {
  int32_t width = 100;
  int32_t height = 100;
};

// Display string (at most 256 characters) of a string resource id; empty when none.
using PaperNameLookup = std::u16string (*)(int32_t stringId, void* user);

// Forms of the printer (through its handle) and comparisons with media.
std::vector<FormInfo1> EnumSpoolerForms(uint32_t printer);
bool GetSpoolerForm(uint32_t printer, const std::u16string& name, FormInfo1* form);
// The media's paper size at its own orientation.
bool FormMatchesMedia(const FormInfo1& form, const GMedia& media, FormTolerance tolerance);
bool FormMatchesMediaAt(const FormInfo1& form, const GMedia& media, int32_t orientation, FormTolerance tolerance);
bool FormMatchesCustomSize(const FormInfo1& form, const GCustomMediaSize& size, FormTolerance tolerance);
// Add or (with update 1) change a form; 1 on success, 0 otherwise. A built-in
// form is never changed.
int32_t StoreUserForm(uint32_t printer, const GCustomMediaSize& size, uint32_t flags, int32_t update);
int32_t StorePrinterForm(uint32_t printer, const GMedia& media, const std::u16string& displayName, int32_t update);

// value * numerator / denominator, rounded half away from zero; -1 for a
// zero denominator or a result outside 32 bits.
int32_t MulDiv(int32_t value, int32_t numerator, int32_t denominator);

// True for the canonical 8-4-4-4-12 hexadecimal form of a UUID.
bool IsCanonicalUuid(const std::u16string& text);

class GDevmodeHolder : public virtual GDriverContext {
 public:
  // Stale flags.
  static constexpr uint32_t kStaleJobSettings = 1;
  static constexpr uint32_t kStalePaperList = 2;

  GDevmodeHolder();
  ~GDevmodeHolder() override;

  // The holder's own operations, in their fixed order.
  // Loads dm (empty: none); non-zero on success.
  virtual int32_t LoadDevMode(std::span<const uint8_t> dm);
  // Pools (write 1, user build only) and DEVMODE from a settings tree; 1 when
  // every store succeeded.
  virtual int32_t ApplySettings(GAttributeComposite* tree, int32_t write);
  // The pool of that group id (an attribute composite), or null; the caller owns it.
  virtual GAttributeComposite* ReadStoredObject(int32_t groupId);
  virtual int32_t WriteStoredObject(const GAttributeComposite* tree);
  virtual void ApplySettingsPools(GAttributeComposite* tree);
  // The spooler handle of the printer; 0 in the holder.
  virtual uint32_t PrinterHandle();

  // Driver-context operations the holder fills.
  void RefreshApplicationFlags() override;
  GAttributeComposite* NewDefaultSettings() override;
  using GDriverContext::NewDefaultSettings;
  GAttributeComposite* CreateJobSettings() override;
  int32_t IsPaperAvailable(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY, int32_t customWindow,
                           uint16_t paperIndex) override;
  // Kept while the printer's data is unchanged (see PrinterData).
  MPersistentComponent* LoadPool(const std::string& name, int32_t text) override;
  int32_t IsRemotePrinter() override;
  int32_t WindowsPaperToMediaKey(uint16_t paperIndex, MediaKey* key) override;
  int32_t MediaKeyToWindowsPaper(MediaKey key, uint16_t* paperIndex) override;
  using GDriverContext::MediaKeyToWindowsPaper;
  using GDriverContext::WindowsPaperToMediaKey;
  // Stores the size as a user form and gives it the form's key; the spooler's
  // answer (1 on success).
  int32_t AllocateCustomPaperKey(MPersistentComponent* list, GCustomMediaSize* size) override;
  // Deletes the size's form and refills the list from the forms.
  int32_t RemoveCustomPaper(MPersistentComponent* list, GCustomMediaSize* size,
                            GAttributeComposite* settings) override;
  int32_t EnumFormsForTrays(FormCallback callback, void* user, int32_t customWindow,
                            GAttributeComposite* settings) override;
  int32_t EnumAvailableForms(FormCallback callback, void* user, int32_t customWindow,
                             GAttributeComposite* settings) override;
  int32_t CheckPaperKey(MediaKey key, int32_t orientation, int16_t resolutionX, int16_t resolutionY) override;
  std::u16string GetResourceModulePath() override;
  MediaKey MapPaperKey(GAttributeComposite* settings, MediaKey key) override;
  int32_t EnumBuiltInForms(BuiltInFormCallback callback, void* user) override;
  int32_t IsBuiltInForm(GCustomMediaSize* size) override;
  int32_t UsesSourceNames() override;
  GAttributeComposite* GetDevmodeSettings() override;

  // What the DEVMODE asks of its holder.
  bool MediaKeyToWindowsPaper(int16_t key, int16_t* code) const override;
  bool WindowsPaperToMediaKey(int16_t code, int16_t* key) const override;
  int16_t MapJobPaperKey(MPersistentComponent* settings, int16_t key) const override;
  bool PaperCodeAvailable(int32_t orientation, int16_t resolution, int32_t strict, int16_t code) const override;
  std::vector<std::u16string> SpoolerForms() const override;
  bool AcceptsForm(const std::vector<std::u16string>& forms, size_t index, int32_t orientation, int16_t x, int16_t y,
                   int32_t strict) const override;
  bool SourceNamesInUse() const override;

  // The defaults tree (group 360), owned by the caller.
  GAttributeComposite* BuildDefaults() { return NewDefaultSettings(); }
  // The job settings, rebuilt first when stale.
  GAttributeComposite* CurrentJobSettings();

  // 1172, or 220 for applications that see the public part only; with `trim`
  // the per-user DEVMODE copy is brought in line (see the source).
  int32_t DevmodeSize(int32_t trim);
  int32_t IsDevmodeAppflagEnabled();
  // The registry name of the user's own watermarks; empty without a canonical
  // "PrinterUUID".
  std::string LocalWatermarkPoolName();

  GDevmode* Devmode() const { return devmode_; }
  uint32_t StaleFlags() const { return staleFlags_; }
  void SetStaleFlags(uint32_t flags) { staleFlags_ = flags; }
  int32_t LoadedFromDefaults() const { return loadedFromDefaults_; }
  // The printer-level groups (365, 366, 368) whose stored pools the last load
  // from defaults found but could not read; they were left as stored.
  const std::vector<int32_t>& UnreadablePools() const { return unreadablePools_; }
  int32_t IsEmf() const { return emf_; }
  int32_t PerUserWatermarks() const { return perUserWatermarks_; }
  void SetPerUserWatermarks(int32_t flag) { perUserWatermarks_ = flag; }
  // The application flags read at attach, which RefreshApplicationFlags starts from.
  static void SetProcessAppFlags(uint32_t flags);
  static uint32_t ProcessAppFlags();

  // Forms: a copy of the list, for callers that call out while they walk it.
  std::vector<FormInfo1> EnumSpoolerForms();
  // The kept list itself, valid until the printer's data is next read through
  // this holder: for walks that read nothing else meanwhile.
  const std::vector<FormInfo1>& SpoolerFormList() { return KeptSpoolerForms(); }
  // The custom-size window that forms must fit for a geometry: no bounds
  // when `customWindow` is 0 or the model sets none. Looked up once for a
  // whole list of forms.
  struct FormWindow {
    bool hasMinimum = false, hasMaximum = false;
    int32_t minimumWidth = 0, minimumHeight = 0, maximumWidth = 0, maximumHeight = 0;
    bool Admits(const FormInfo1& form) const;
  };
  FormWindow CustomSizeWindow(uint16_t resolutionX, uint16_t resolutionY, int32_t orientation, int32_t customWindow);
  int32_t IsFormInCustomRange(const FormInfo1& form, uint16_t resolutionX, uint16_t resolutionY, int32_t orientation,
                              int32_t customWindow);
  int32_t IsFormAvailable(const std::vector<FormInfo1>& forms, size_t index, uint16_t resolutionX,
                          uint16_t resolutionY, int32_t orientation, int32_t customWindow);
  // IsFormAvailable's answer for each form of the list, in one pass.
  std::vector<int32_t> AvailableForms(const std::vector<FormInfo1>& forms, uint16_t resolutionX,
                                      uint16_t resolutionY, int32_t orientation, int32_t customWindow);
  // A new media for the paper index, or null; the caller owns it.
  GMedia* FormMediaForPaper(int32_t paperIndex, uint16_t resolutionX, uint16_t resolutionY, int32_t orientation);
  int32_t BuildFormPaperList(MPersistentComponent* list, uint16_t resolutionX, uint16_t resolutionY,
                             int32_t orientation, int32_t customWindow);
  int32_t RebuildUserPaperList(GAttributeComposite* tree);
  // Adds the model's papers that no built-in form stands for (Windows code 0)
  // as printer forms named by `lookup` (the resource module's display string
  // of the paper's string id; none when the module is not loaded), and the
  // configuration's own paper sizes (359 > 276) as printer forms; sizes a
  // form already has are skipped. 1 when any form was added.
  int32_t RegisterModelForms(PaperNameLookup lookup, void* user);

 protected:
  // How LoadDevMode's defaults reach the pools.
  enum class PoolWrite { kNone, kAll, kMissingOnly };
  int32_t ApplySettingsTo(GAttributeComposite* tree, PoolWrite write);
  // A new DEVMODE object from the printer's stored DEVMODE (or defaults).
  void ReplaceDevmode();
  // Orientation angle and resolution of the held DEVMODE.
  void HeldDevmodeGeometry(int32_t* orientation, uint16_t* resolutionX, uint16_t* resolutionY) const;
  // Applies the printer's named preset to the defaults tree.
  void ApplyDefaultPreset(GAttributeComposite* tree);
  void SplitLocalWatermarks(const GAttributeComposite* group366);
  void MergeLocalWatermarks(GAttributeComposite* group366);
  int32_t FormKeyFromPosition(size_t position, MediaKey* key) const;
  // AvailableForms for the `count` forms from `first` on.
  std::vector<int32_t> AvailableFormRange(const std::vector<FormInfo1>& forms, size_t first, size_t count,
                                          uint16_t resolutionX, uint16_t resolutionY, int32_t orientation,
                                          int32_t customWindow);
  // The same for `count` forms that stand at positions `first` + 1 on.
  std::vector<int32_t> AvailableFormsAt(const FormInfo1* forms, size_t first, size_t count, uint16_t resolutionX,
                                        uint16_t resolutionY, int32_t orientation, int32_t customWindow);
  // Deletes the DEVMODE object; the next LoadDevMode builds it afresh.
  void DropDevmode();
  // A new DEVMODE object that takes the printer's stored DEVMODE through
  // `printer` when it has this driver's layout (0: none, the defaults).
  GDevmode* RenewDevmode(uint32_t printer);
  // Step 4 of MediaKeyToWindowsPaper: the position + 1 of the first form that
  // is not built in and that `accept` takes for the key's media. `accept`
  // reads no printer data: it is handed the kept form list's entries.
  using FormAcceptor = std::function<bool(const FormInfo1& form, const GMedia& media)>;
  int32_t MediaKeyToPaperIndex(MediaKey key, uint16_t* paperIndex, const FormAcceptor& accept);
  // A pool restored with the settings-class allow-list; null unless it is a
  // settings group. The caller owns the answer.
  GAttributeComposite* LoadSettingsPool(const std::string& name);
  // Whether printer data holds a pool for the group, readable or not.
  bool StoredPoolExists(int32_t groupId);
  // What was read from the printer's data through `printer`, kept while that
  // data, the printer and the model are unchanged.
  GPrinterDataCache& PrinterData(uint32_t printer);
  // Forgets what was read (a holder re-targeted to another printer).
  void ForgetPrinterData();
  // Starts a call of the host's caller: what other processes changed in the
  // printer's data since the last call is looked for again at the next use.
  void RecheckPrinterData() { storeStampCurrent_ = false; }

 private:
  // A DEVMODE object from the printer's default DEVMODE read through `printer`
  // (0: the defaults).
  GDevmode* NewDevmode(uint32_t printer);
  // The spooler's forms as kept for the printer's data: valid until the next
  // read of that data.
  const std::vector<FormInfo1>& KeptSpoolerForms();
  // The defaults tree; without `withPaperList` its user paper list is not
  // rebuilt (the caller rebuilds it or does not need it).
  GAttributeComposite* NewDefaults(bool withPaperList);
  // LoadSettingsPool's read of the printer data.
  GAttributeComposite* ReadSettingsPool(GOSFactory* factory, const std::string& name);
  // A printer-data value as the factory reads it, kept with the printer's data.
  uint32_t KeptPrinterDword(GOSFactory* factory, const std::string& name, uint32_t fallback);
  std::u16string KeptPrinterString(GOSFactory* factory, const std::string& name, const std::u16string& fallback);

  GDevmode* devmode_ = nullptr;
  uint32_t staleFlags_ = 0xFFFFFFFFu;
  int32_t loadedFromDefaults_ = 0;
  int32_t emf_ = 0;
  int32_t perUserWatermarks_ = 0;
  std::vector<int32_t> unreadablePools_;
  std::unique_ptr<GPrinterDataCache> printerData_;
  // The store's change stamp as taken in this call (RecheckPrinterData).
  uint64_t storeStamp_ = 0;
  bool storeStampCurrent_ = false;
};

// The preset name of a driver name: cut before the first "series" or, failing
// that, "pcl" (any case), dropping the character before the match; empty when
// nothing is left.
std::u16string PresetNameFromDriverName(const std::u16string& driverName);
// Takes every node of that id out of the tree; answers how many.
int32_t StripAttribute(MPersistentComponent* tree, int32_t id);
