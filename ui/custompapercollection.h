// The model behind every control that deals with custom paper sizes.
//
// A custom paper size is a user form of the spooler: a name with a width and
// a height. The settings know them as paper keys 0x4000 + the form's position
// in the spooler's list (list 276), so a key moves when forms are added or
// deleted and a size is always found again by its name.
//
// The dialog edits one working size, kept in the device-settings group
// (0x40000019); saving turns it into a spooler form. Every instance keeps the
// printer's size limits ("MinSize", "MaxSize") in the unit shown; the unit
// itself is a setting (285), so all instances agree on it.
#pragma once

#include <cstdint>
#include <string>

#include "settings/customsize.h"
#include "settings/drivercontext.h"
#include "winnt40/feature.h"

namespace CustomPaperIds {
inline constexpr int32_t kPaperSize = 260, kFitTarget = 272, kFirstPageDifferent = 264, kCustomList = 276,
                         kUnits = 285, kPaperSourceOfLimits = 977, kResolutionGroup = 249, kResolutionX = 323;
inline constexpr int32_t kWorkingSize = 0x40000019, kPaperTab = 0x40000054, kSystemLock = 0x40000049;
inline constexpr int16_t kFirstKey = 0x4000, kLastKey = 17383;
inline constexpr int16_t kMaximumKey = 17384, kMinimumKey = 17385, kTrayMaximumKey = 17386, kTrayMinimumKey = 17387;
// Setting 285.
inline constexpr int16_t kUnitsInches = 1, kUnitsMillimetres = 2;
// The longest form name a DEVMODE can carry (dmFormName, terminator excluded).
inline constexpr size_t kMaxNameLength = 31;
}  // namespace CustomPaperIds

// The name cut to the longest form name (in UTF-16 units, never inside a character).
std::string BoundedName(const std::string& name);

// Why a save failed.
enum class GCustomSaveResult : int32_t { kSaved = 0, kStandardName, kTooMany, kRefused };

class GCustomPaperCollection : public GAttributeFeature {
 public:
  explicit GCustomPaperCollection(GUISession* session);

  // Hidden while the Paper tab shows other pages or the back cover.
  int16_t GetState() override;
  int32_t SetValue(int16_t paperKey) override;
  int32_t IsChanged() override;
  int16_t GetValue() override;

  // Unit codes of the sizes: kUnitHundredthInch or kUnitMicrometre. GetUnits
  // also converts everything to the unit it answers.
  int32_t GetUnits();
  void SetUnits(int32_t unit);
  uint32_t GetWidth();
  uint32_t GetHeight();
  void SetWidth(uint32_t value);
  void SetHeight(uint32_t value);
  uint32_t MinWidth() const { return minimum_.GetSize().width; }
  uint32_t MaxWidth() const { return maximum_.GetSize().width; }
  uint32_t MinHeight() const { return minimum_.GetSize().height; }
  uint32_t MaxHeight() const { return maximum_.GetSize().height; }

  // A fresh working size for the paper key (see the note atop the file).
  void LoadWorking(int16_t paperKey);
  // The record's size from the media of the key, in portrait at the job's
  // resolution; unchanged when there is no such media.
  void SetFromMedia(GCustomMediaSize* record, int16_t paperKey);
  GCustomMediaSize* Working();
  void SetWorkingName(const std::string& name);
  std::string WorkingName();
  int16_t WorkingKey();

  void ResetIterator() { position_ = 0; }
  bool NextCustomPaper(std::string* name, int16_t* key);
  // List records by name (ASCII case ignored) and by key.
  GCustomMediaSize* FindByName(const std::string& name);
  GCustomMediaSize* FindByKey(int16_t key);
  // A list record has the working size's name and equals it.
  bool WorkingEqualsStored();
  bool IsStandardFormName();
  int32_t EnumStandardNames(BuiltInFormCallback callback, void* context);

  // Stores the working size as a spooler form (replacing a user form of the
  // same name in place) and puts it into the list under its new key.
  GCustomSaveResult SaveWorking();
  // Deletes the spooler form named like the working size; the paper size and
  // the fit-to target keep pointing at the sizes they meant.
  void DeleteWorking();
  // Deletes the form of a list record (see DeleteWorking).
  void DeleteStored(const std::string& name);

  bool HasInstalledTray(int16_t sourceCode);
  bool IsCustomAllowed();
  bool IsListChanged();
  void SetPaperSize(int16_t paperKey) { SetValue(paperKey); }

 private:
  MPersistentComponent* List();
  void RecordWorking();
  void RecordList();
  void ConvertAll(int32_t unit);
  // The name of the custom size that setting `id` selects; empty for a standard size.
  std::string SelectedCustomName(int32_t id);
  void Reselect(int32_t id, const std::string& name, int16_t fallback);

  GCustomMediaSize minimum_;
  GCustomMediaSize maximum_;
  size_t position_ = 0;
};
