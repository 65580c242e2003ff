// Quick sets: named snapshots of the job settings that a user saves once and
// selects again later, from the selector that every document tab carries.
//
// The pool (a composite of quick sets) is loaded on first use in a session,
// cached by the session, recorded before every change (so that Cancel of a
// sub-dialog puts it back) and stored once, when the session ends: shared
// quick sets in the printer data "QuicksetPool", a user's own ones (1124 = 1)
// in that user's registry under a key of the printer. A quick set is stored
// only when the user saves it; selecting one never stores it again, so a
// shared set stays shared and rule side effects never leak into it.
//
// All selectors and features of one sheet share one record, kept in the
// session's object table; the settings hold only its key. The default quick
// set is rebuilt from the model's template whenever a sheet opens and is
// never stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GAttributeComposite;
class GCustomPaperCollection;
class GDriverContext;
class GPropertyPage;
class MPersistentComponent;

namespace QuickSetIds {
// Controls of the quick-set group on every tab that has it.
inline constexpr int32_t kGroup = 1010, kList = 1011, kSave = 1012, kSaveHint = 1013, kDelete = 1014,
                         kDeleteHint = 1015;
// Quick-set records and the settings they are compared with.
inline constexpr int32_t kPool = 0x4000005C, kTemplate = 375, kPredefined = 431, kNameString = 432, kName = 376,
                         kModified = 377, kTracking = 1003, kLocks = 1102, kUserMark = 1124,
                         kCustomName = 0x40000018, kUnits = 285;
inline constexpr int32_t kPaperSize = 260, kFitToOther = 270, kFitTarget = 272, kTypeFirst = 261, kSourceFirst = 258,
                         kSourceOther = 263, kBackCoverMode = 920, kBackCoverSource = 921, kDuplex = 253,
                         kRetention = 287, kOutputBin = 248, kColourMode = 304, kColourSettings = 295,
                         kColourDefaults = 208, kScanner = 918, kScannerBin = 1004, kDuplexUnit = 308,
                         kManualDuplex = 245, kRetentionAvailable = 520, kHardDisk = 239, kLargeScaling = 915,
                         kOptionalSources = 315, kOutputDevices = 316, kNamedTypes = 1132;
// UI state: the key of the shared record and the Save/Delete hint pair.
inline constexpr int32_t kRecordKey = 0x4000006A, kHint = 0x400000DE;
// Strings.
inline constexpr uint16_t kDefaultName = 11052, kPrompt = 14130, kTooMany = 11012, kCaption = 11056,
                          kAskName = 11057, kAskReplace = 11053, kCannotReplace = 11054, kAskDelete = 13600,
                          kWarning = 13601, kFirstReserved = 14001, kLastReserved = 14004;
inline constexpr int32_t kMaxCount = 25, kMaxNameLength = 40;
// Item data of the list: a shared and a per-user quick set.
inline constexpr intptr_t kShared = 1, kPerUser = 2;
}  // namespace QuickSetIds

// The selector's states.
namespace QuickSetState {
inline constexpr int16_t kDefault = 0, kStored = 1, kNoMatch = 2, kRename = 3, kTypedName = 4;
}  // namespace QuickSetState

// ---- storage ----

// "PrinterUUID" when it is a canonical GUID text ({8-4-4-4-12} hex digits,
// braces optional); empty otherwise.
std::string CanonicalPrinterUuid(const std::u16string& text);
// The registry pool name of the user's own quick sets of the context's
// printer: under the printer's UUID, or, without a canonical one, under a
// key derived from the printer's own name.
std::string PerUserPoolName(GDriverContext* context);
// The pool of a session's quick sets: the printer's pool with the user's own
// merged in (per-user mode); null when neither exists.
MPersistentComponent* LoadQuickSetPool(GDriverContext* context, int32_t perUser);
// Stores the pool (per-user mode: only the user's own quick sets, in the
// user's registry); 1 on success.
int32_t SaveQuickSetPool(MPersistentComponent* pool, int32_t perUser, GDriverContext* context);
// The first quick set of the pool with that name, or null.
GAttributeComposite* FindQuickSet(const std::string& name, MPersistentComponent* pool);

// ---- the shared record ----

// What the features and selectors of one sheet share.
struct GQuickSetShared {
  int16_t users = 0;
  std::string defaultName;
  std::unique_ptr<GCustomPaperCollection> papers;
  // The selector.
  int16_t state = QuickSetState::kNoMatch;
  int32_t firstAttach = 1;
  std::string typedName;
  std::string prompt;
  int16_t key = 0;

  GQuickSetShared();
  ~GQuickSetShared();
};

// ---- feature ----

class GQuickSetFeature : public GFeature {
 public:
  explicit GQuickSetFeature(GUISession* session);
  ~GQuickSetFeature() override;

  int16_t GetState() override { return 0; }
  // Per-user mode clears lock bit 0: users manage their own quick sets.
  int32_t IsLocked() override;

  GQuickSetShared* Shared() const { return shared_; }
  MPersistentComponent* GetPool();

  void Rewind() { position_ = 0; }
  // The next quick set's name and whether it is shared; false at the end.
  bool Next(std::string* name, int32_t* shared);

  bool Exists(const std::string& name);
  bool MatchesSettings(const std::string& name);
  bool DiffersFromCurrent();

  void BuildDefaultQuickSet(const std::string& name);
  // The current settings that a quick set holds (the caller owns it).
  GAttributeComposite* Snapshot();
  // False, after telling the user, when the pool is full and has no quick set of that name.
  bool HasRoomFor(const std::string& name);
  bool Add(const std::string& name);
  void Apply(const std::string& name);
  bool Rename(const std::string& newName);
  bool Delete(const std::string& name);

  std::string GetCurrentName();
  void SetCurrentName(const std::string& name);
  int16_t IsModified() { return GetDocumentInt(QuickSetIds::kModified); }
  void SetModified(int16_t modified);
  std::string GetTrackingName();

  bool IsApplicable(const std::string& name);
  bool ShowReservedNames();
  bool CanSave();
  int16_t OutputBinRule();
  bool NormalizeColorMode();
  int32_t IsPerUser();

  // While held (a list fill), the administrator's preferences are read once.
  void HoldAdminPreferences(int32_t hold);

  void UpdateDefaultOutputBin();
  void UpdateTrackingOutputBin();

 private:
  // Ensures the document holds the current name (376) and the modified flag (377).
  void EnsureStateSettings();
  void ApplyAdminPreferences(GAttributeComposite* quickSet);
  // The custom paper of the quick set's paper size, by name (0x40000018), or
  // paper key 1 when that custom paper is gone.
  void NameCustomPaper(GAttributeComposite* quickSet);
  void CheckCustomPaper(GAttributeComposite* stored, const std::string& paperName);
  void CheckWatermark(GAttributeComposite* stored);
  void SeedPool(MPersistentComponent* pool);
  void SetUnitsFromSystem(MPersistentComponent* quickSet);
  bool HasOptionalLowerTray();

  // The administrator's preferences ("ZRMQuickset"), or null; `owner` keeps
  // them when they were read for this call.
  MPersistentComponent* AdminPreferences(std::unique_ptr<MPersistentComponent, void (*)(MPersistentComponent*)>* owner);

  GQuickSetShared* shared_ = nullptr;
  uint32_t position_ = 0;
  MPersistentComponent* heldAdmin_ = nullptr;
  int32_t holding_ = 0;
};

// ---- selector ----

class GQuickSetWrapper : public GWrapper {
 public:
  GQuickSetWrapper(GQuickSetFeature* feature, const int32_t* table);
  ~GQuickSetWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override {}
  void Prepare() override;

  virtual bool SaveNew();
  virtual void DeleteCurrent();
  virtual bool RenameCurrent();
  virtual void FillList();
  virtual void EnterDefaultState();
  virtual void EnterStoredState();
  virtual void EnterRenameState();
  virtual void EnterTypedNameState();
  virtual void EnterNoMatchState();

 private:
  // Asks for a name with the prompt dialog; false on Cancel.
  bool AskName(std::string* name);
  // The replace rules of a name that exists: false when the user may not or
  // will not replace it.
  bool MayReplace(const std::string& name);
  std::string FindMatchingStoredSet();
  void ResetButtons();
  void ShowStateText();
  std::string ListText();
  intptr_t CurrentItemData();

  GQuickSetFeature* feature_;
  GQuickSetShared* shared_;
  GComboBox combo_;
};

// Adds the quick-set group's controls to the page's template and its wrappers
// (the selector and the two hint buttons) to the page: a group box 30 units
// high at (left, top) of that width, in the page's dialog units.
void AddQuickSetControls(GPropertyPage* page, GUISession* session, int32_t left, int32_t top, int32_t width);
