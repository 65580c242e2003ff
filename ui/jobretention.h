// The Job Retention Options dialog: how the printer keeps a job (off, quick
// copy, proof and hold, stored job, private job), the names the job is kept
// under and the PIN that releases a private job.
//
// The naming and PIN rules themselves are in jobretentionrules.h.
//
// The PIN is the one secret of the settings. It has no default: a mode that
// needs one keeps the dialog open until the user has typed four digits. It
// lives only in the job's settings (attribute 284), which carry it to the
// printer; the settings holder strips it from everything it stores for the
// printer or the user, and nothing here logs it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ui/jobretentionrules.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"
#include "winnt40/modaldialog.h"

namespace RetentionIds {
inline constexpr uint16_t kTemplate = 11000, kHelp = 412;
// Controls.
inline constexpr int32_t kOff = 11003, kRequirePin = 11004, kProofAndHold = 11005, kStoredJob = 11006,
                         kPrivateJob = 11007, kUserEdit = 11018, kJobEdit = 11009, kPinLabel = 11010,
                         kPinEdit = 11011, kPinRule = 11019, kDescription = 11012, kQuickCopy = 11013,
                         kJobRule = 11015, kUserLabel = 11017, kJobLabel = 11008, kIdentityGroup = 11016,
                         kUserRule = 11020;
// Settings.
inline constexpr int32_t kMode = 287, kPinRequired = 290, kUserName = 440, kJobName = 282, kPin = 284,
                         kHardDisk = 239, kSecondTexts = 238, kCharacterTable = 1026;
// Modes.
inline constexpr int16_t kModeOff = 0, kModeQuickCopy = 1, kModeProofAndHold = 2, kModeStoredJob = 3,
                         kModePrivateJob = 4;
// Strings.
inline constexpr uint16_t kUntitled = 11029, kUntitledUpper = 12111, kReplacedNotice = 12112,
                          kNoticeCaption = 11909, kPinNeeded = 12113, kFirstDescription = 12101,
                          kFirstSecondDescription = 12106;
inline constexpr size_t kNameRead = 17, kNameTyped = 18, kNameBytesShown = 48;
}  // namespace RetentionIds

// ---- the printer's table of allowed characters ----

// The search header and range arrays of a TrueType format-4 character map,
// big-endian, as node 1026 holds them.
class GCharacterTable {
 public:
  GCharacterTable() = default;
  explicit GCharacterTable(std::span<const uint8_t> bytes) : bytes_(bytes), present_(!bytes.empty()) {}
  bool Present() const { return present_; }
  bool Allows(char16_t c) const;

 private:
  std::span<const uint8_t> bytes_;
  bool present_ = false;
};

// ---- feature ----

class GJobRetentionFeature : public GAttributeFeature {
 public:
  explicit GJobRetentionFeature(GUISession* session) : GAttributeFeature(session, RetentionIds::kMode) {}

  int32_t IsChanged() override;
  int16_t GetState() override { return FeatureState::kShown; }

  std::u16string GetUserName();
  void SetUserName(const std::u16string& name);
  std::u16string GetJobName();
  void SetJobName(const std::u16string& name);
  std::u16string GetPin();
  void SetPin(const std::u16string& pin);
  bool GetPinRequired();
  void SetPinRequired(bool on);
  bool HasHardDisk();
  bool UsesSecondTexts();
  // The allowed-character table: the capability record's, else the
  // document's; empty when neither has one.
  std::span<const uint8_t> FindCharacterTable();

 private:
  std::u16string GetName(int32_t id);
};

// ---- the dialog's controls ----

class GJobRetentionWrapper : public GWrapper {
 public:
  // Table indexes.
  enum Entry : int16_t {
    kOff,
    kRequirePin,
    kProofAndHold,
    kStoredJob,
    kPrivateJob,
    kUserEdit,
    kJobEdit,
    kPinLabel,
    kPinEdit,
    kPinRule,
    kDescription,
    kQuickCopy,
    kJobRule,
    kUserLabel,
    kJobLabel,
    kIdentityGroup,
    kUserRule,
    kCancel
  };
  static const int32_t kTable[];

  explicit GJobRetentionWrapper(GJobRetentionFeature* feature);
  ~GJobRetentionWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(FeatureState::kShown); }

  // OK: the edits' texts are taken as leaving them would take them; false
  // (the user told, the PIN edit focused) while the mode needs a PIN that
  // is not complete.
  bool Commit();

 private:
  int32_t OnNameMessage(uint16_t code, int16_t entry, RetentionRules::Name kind);
  int32_t OnPinMessage(uint16_t code);
  std::u16string ReadEdit(int16_t entry, size_t room);
  std::u16string NameRule(const std::u16string& text, RetentionRules::Name kind);
  std::u16string DefaultName(RetentionRules::Name kind);
  void FillDefaults();
  void ShowReplacedNotice();
  int16_t CheckedMode();

  GJobRetentionFeature* feature_;
  GCharacterTable table_;
  RetentionRules::TableState tableState_;
  bool cancelPressed_ = false;
};

// The dialog: OK ends it only when the job's PIN is complete.
class GJobRetentionDialog : public GModalDialog {
 public:
  GJobRetentionDialog(GUISession* session, int32_t hasHelp);
  LResult DialogProc(uint32_t message, WParam wParam, LParam lParam) override;

 private:
  GJobRetentionWrapper* wrapper_;
};

void RegisterJobRetentionTemplate();
