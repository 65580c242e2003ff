/*
 * Keeps the custom paper sizes of one printer session: a working size that the user edits, the
 * list of stored sizes, and the limits a size must respect. An instance holds just its limits and
 * an iterator position. The working size, the list and the unit live in the session's settings, so
 * instances on one session see each other's edits. LoadWorking copies a stored or standard size
 * into the working size, the setters alter that copy, and SaveWorking hands it to the driver
 * context as a form. Deleting a form can move the keys of others, so selections are carried across
 * a deletion by name.
 */
#include "ui/custompapercollection.h"

#include <algorithm>
#include <memory>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/base/utf.h"
#include "settings/devmodeholder.h"
#include "settings/media.h"
#include "settings/paperhandling.h"
#include "settings/tray.h"
#include "ui/papersize.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"

namespace CP = CustomPaperIds;

namespace {


// The range holds 1000 keys, 16384 to 17383. The limit keys start right after it at 17384 and must
// not count as custom sizes.
bool IsCustomKey(int32_t key) { return key >= CP::kFirstKey && key <= CP::kLastKey; }

// Folds only A to Z. Bytes of multi-byte UTF-8 characters pass unchanged, so names that differ in
// the case of an accented letter stay different.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

// Descends through children that are not trays, so trays are found at any depth; a tray's own
// children are not visited. The callback cannot stop the walk.
template <class F>
void ForEachTray(MPersistentComponent* node, F&& f) {
  ForEachChildOf(node, [&](MPersistentComponent* child) {
    if (auto* tray = dynamic_cast<GTray*>(child))
      f(tray);
    else
      ForEachTray(child, f);
    return true;
  });
}

// Whether the user's regional settings measure in inches.
bool RegionUsesInches() {
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr && factory->ReadUserString("Control Panel\\International", "iMeasure", u"") == u"1";
}

}  // namespace

std::string BoundedName(const std::string& name) {
  // The limit counts UTF-16 units, so the UTF-8 byte count would cut accented names too early.
  // With 32 units whose 31st is a high surrogate, 30 units are kept.
  const std::u16string wide = Utf8ToUtf16(name);
  if (wide.size() <= CP::kMaxNameLength) return name;
  size_t length = CP::kMaxNameLength;
  if (utf::IsHighSurrogate(wide[length - 1])) --length;  // not half a surrogate pair
  return Utf16ToUtf8(wide.substr(0, length));
}

GCustomPaperCollection::GCustomPaperCollection(GUISession* session)
    : GAttributeFeature(session, CP::kPaperSize),
      minimum_(CP::kMinimumKey, "MinSize", kUnitHundredthInch, 0, 0, 0),
      maximum_(CP::kMaximumKey, "MaxSize", kUnitHundredthInch, 0, 0, 0) {
  int16_t source = 0;
  // The tray limits apply when the document's paper source can be read and no installed tray
  // carries that source code; otherwise the printer's limits apply.
  const bool useTray =
      session_->DocumentAccessor().GetInt(CP::kPaperSourceOfLimits, &source) != 0 && !HasInstalledTray(source);
  SetFromMedia(&minimum_, useTray ? CP::kTrayMinimumKey : CP::kMinimumKey);
  SetFromMedia(&maximum_, useTray ? CP::kTrayMaximumKey : CP::kMaximumKey);
  // A model without the tray's own window keeps the printer's window.
  if (useTray && (minimum_.GetSize().width == 0 || maximum_.GetSize().width == 0)) {
    // SetFromMedia leaves a record alone when it finds no media, so a width still at 0 marks a
    // missing limit. Both limits are reloaded together so that they come from the same pair of
    // keys.
    SetFromMedia(&minimum_, CP::kMinimumKey);
    SetFromMedia(&maximum_, CP::kMaximumKey);
  }
}

int16_t GCustomPaperCollection::GetState() {
  const int16_t tab = GetDocumentInt(CP::kPaperTab);
  return tab == 1 || tab == 2 ? FeatureState::kHidden : FeatureState::kShown;
}

// Through the paper-size feature, so its rule (fit-to for oversize paper)
// applies to a size chosen here too.
int32_t GCustomPaperCollection::SetValue(int16_t paperKey) {
  GPaperSizeFeature paperSize(session_);
  return paperSize.SetValue(paperKey);
}

int32_t GCustomPaperCollection::IsChanged() {
  // The changes are looked up in the session's settings, not in this object, so an edit made
  // through one wrapper's collection is noticed by the others.
  GAttributeAccessor settings = session_->DocumentAccessor();
  for (int32_t id : {CP::kPaperSize, CP::kCustomList, CP::kFirstPageDifferent, CP::kWorkingSize, CP::kUnits})
    if (settings.IsChanged(id) != 0) return 1;
  return 0;
}

int16_t GCustomPaperCollection::GetValue() { return GAttributeFeature::GetValue(); }

// ---- units and dimensions ----

int32_t GCustomPaperCollection::GetUnits() {
  // Starts at 0, which is neither unit code, so a setting that gives no answer falls through to
  // the regional choice.
  int16_t units = 0;
  session_->DocumentAccessor().GetInt(CP::kUnits, &units);
  int32_t unit = kUnitMicrometre;
  if (units == CP::kUnitsInches || (units != CP::kUnitsMillimetres && RegionUsesInches())) unit = kUnitHundredthInch;
  // Asking for the unit also writes it back and converts the working size, the list and this
  // instance's limits. Another instance's limits follow only when its own GetUnits or SetUnits
  // runs, so call this before reading widths, heights or limits.
  SetUnits(unit);
  return unit;
}

void GCustomPaperCollection::SetUnits(int32_t unit) {
  ConvertAll(unit);
  // The setting knows inches or millimetres, while the sizes are held in hundredths of an inch or
  // micrometres. Every unit other than hundredths of an inch is stored as millimetres.
  const int16_t value = unit != kUnitHundredthInch ? CP::kUnitsMillimetres : CP::kUnitsInches;
  GAttributeAccessor settings = session_->DocumentAccessor();
  // A model without the setting keeps the choice for the sheet's lifetime.
  if (settings.FindValue(CP::kUnits) != nullptr)
    settings.SetInt(CP::kUnits, value);
  else
    session_->DeviceSettingsAccessor().SetInt(CP::kUnits, value);
}

void GCustomPaperCollection::ConvertAll(int32_t unit) {
  // The unit is compared first because GetUnits comes through here on each call; without the test,
  // merely asking for the unit would record a change.
  if (GCustomMediaSize* working = Working(); working != nullptr && working->GetUnit() != unit) {
    RecordWorking();
    working->ConvertTo(unit);
  }
  minimum_.ConvertTo(unit);
  maximum_.ConvertTo(unit);
  // Stored sizes follow the unit shown. Comparisons with the working size convert to micrometres
  // themselves and do not depend on this step.
  ForEachChildOf(List(), [&](MPersistentComponent* child) {
    if (auto* size = dynamic_cast<GCustomMediaSize*>(child)) size->ConvertTo(unit);
    return true;
  });
}

// The number is in the working size's current unit, and 0 when there is no working size.
uint32_t GCustomPaperCollection::GetWidth() {
  GCustomMediaSize* working = Working();
  return working != nullptr ? working->GetSize().width : 0;
}

uint32_t GCustomPaperCollection::GetHeight() {
  GCustomMediaSize* working = Working();
  return working != nullptr ? working->GetSize().height : 0;
}

// The value must already be in the working size's unit. Limits are not checked here;
// GCustomDimensionWrapper::Store bounds the value first. An equal value returns early, so no
// change is recorded for it.
void GCustomPaperCollection::SetWidth(uint32_t value) {
  GCustomMediaSize* working = Working();
  if (working == nullptr || working->GetSize().width == value) return;
  RecordWorking();
  working->SetSize(value, working->GetSize().height);
}

void GCustomPaperCollection::SetHeight(uint32_t value) {
  GCustomMediaSize* working = Working();
  if (working == nullptr || working->GetSize().height == value) return;
  RecordWorking();
  working->SetSize(working->GetSize().width, value);
}

// ---- the working size ----

GCustomMediaSize* GCustomPaperCollection::Working() {
  // Looked up on each call rather than kept, because LoadWorking replaces the object, possibly
  // through another instance.
  return dynamic_cast<GCustomMediaSize*>(session_->FindDeviceSetting(CP::kWorkingSize));
}

MPersistentComponent* GCustomPaperCollection::List() { return session_->DocumentAccessor().FindCustomPaperList(); }

// The methods here call this before they alter the working size; keep that order in new setters.
void GCustomPaperCollection::RecordWorking() {
  if (GCustomMediaSize* working = Working()) session_->RecordChange(working, nullptr);
}

void GCustomPaperCollection::RecordList() {
  if (MPersistentComponent* list = List()) session_->RecordChange(list, nullptr);
}

void GCustomPaperCollection::LoadWorking(int16_t paperKey) {
  const bool custom = IsCustomKey(paperKey);
  // Without a list a custom key cannot be resolved, so the previous working size stays.
  if (custom && List() == nullptr) return;
  // The old record leaves before the new one is added, so the id is held by one record. A pointer
  // obtained earlier from Working() must not be used after this.
  DeleteIfUnreferenced(session_->RemoveDeviceSetting(CP::kWorkingSize));
  GCustomMediaSize* fresh = nullptr;
  if (GCustomMediaSize* stored = custom ? FindByKey(paperKey) : nullptr) {
    // A deep copy keeps edits away from the stored size until SaveWorking.
    fresh = static_cast<GCustomMediaSize*>(stored->DeepCopy());
    fresh->SetId(CP::kWorkingSize);
  } else {
    // A standard key gives a nameless size with that key's dimensions. A custom key that is no
    // longer listed takes the dimensions of key 1 instead.
    fresh = new GCustomMediaSize(0, "", kUnitHundredthInch, 0, 0, CP::kWorkingSize);
    SetFromMedia(fresh, custom ? 1 : paperKey);
  }
  session_->AddDeviceSetting(fresh);
}

void GCustomPaperCollection::SetFromMedia(GCustomMediaSize* record, int16_t paperKey) {
  GAttributeAccessor job = session_->DocumentAccessor();
  int16_t resolution = 0;
  if (job.SelectComposite(CP::kResolutionGroup) != 0) job.GetInt(CP::kResolutionX, &resolution);
  // Media are looked up by resolution, so without a positive one the record keeps its size.
  if (resolution <= 0) return;
  const GMedia* media =
      session_->CapabilityAccessor().FindMedia(paperKey, 0, static_cast<uint16_t>(resolution), static_cast<uint16_t>(resolution));
  if (media == nullptr || media->GetResolutionX() == 0 || media->GetResolutionY() == 0) return;
  // Hundredths of an inch, each axis by its own resolution, rounded half up.
  auto hundredths = [](int32_t dots, uint16_t dpi) {
    // 2480 dots at 300 dpi give 826.67 + 0.5 and so 827. Negative results are raised to 0 because
    // converting a negative number to an unsigned type is undefined.
    return static_cast<uint32_t>(std::max(0.0, dots * 100.0 / dpi + 0.5));
  };
  // SetSizeAndUnit below switches the record to hundredths of an inch, so its former unit is
  // remembered and restored afterwards.
  const int32_t unit = record->GetUnit();
  record->SetSizeAndUnit(kUnitHundredthInch, hundredths(media->PaperSize().width, media->GetResolutionX()),
                         hundredths(media->PaperSize().height, media->GetResolutionY()));
  record->ConvertTo(unit);
}

void GCustomPaperCollection::SetWorkingName(const std::string& name) {
  GCustomMediaSize* working = Working();
  // An exact comparison, unlike SameName, so a change of case alone is stored.
  if (working == nullptr || working->Name() == name) return;
  RecordWorking();
  working->SetName(BoundedName(name).c_str());
}

std::string GCustomPaperCollection::WorkingName() {
  GCustomMediaSize* working = Working();
  return working != nullptr ? working->Name() : std::string();
}

int16_t GCustomPaperCollection::WorkingKey() {
  GCustomMediaSize* working = Working();
  return working != nullptr ? working->GetMediaKey() : 0;
}

// ---- the list ----

bool GCustomPaperCollection::NextCustomPaper(std::string* name, int16_t* key) {
  // Each call walks the list again up to position_, so adding or deleting records between calls
  // can skip or repeat one. At the end it answers false, leaves both outputs alone and stays there
  // until ResetIterator.
  size_t index = 0;
  GCustomMediaSize* found = nullptr;
  ForEachChildOf(List(), [&](MPersistentComponent* child) {
    auto* size = dynamic_cast<GCustomMediaSize*>(child);
    if (size == nullptr) return true;
    if (index++ == position_) found = size;
    return found == nullptr;
  });
  if (found == nullptr) return false;
  ++position_;
  *name = found->Name();
  *key = found->GetMediaKey();
  return true;
}

GCustomMediaSize* GCustomPaperCollection::FindByName(const std::string& name) {
  GCustomMediaSize* found = nullptr;
  ForEachChildOf(List(), [&](MPersistentComponent* child) {
    auto* size = dynamic_cast<GCustomMediaSize*>(child);
    // Records without a name or with a key outside the custom range are passed over, so an empty
    // name finds nothing. The first match wins.
    if (size != nullptr && IsCustomKey(size->GetMediaKey()) && !size->Name().empty() && SameName(size->Name(), name))
      found = size;
    return found == nullptr;
  });
  return found;
}

// Accepts any key, so callers check for the custom range themselves.
GCustomMediaSize* GCustomPaperCollection::FindByKey(int16_t key) {
  GCustomMediaSize* found = nullptr;
  ForEachChildOf(List(), [&](MPersistentComponent* child) {
    auto* size = dynamic_cast<GCustomMediaSize*>(child);
    if (size != nullptr && size->GetMediaKey() == key) found = size;
    return found == nullptr;
  });
  return found;
}

bool GCustomPaperCollection::WorkingEqualsStored() {
  GCustomMediaSize* working = Working();
  GCustomMediaSize* stored = working != nullptr ? FindByName(working->Name()) : nullptr;
  return stored != nullptr && stored->GetSizeInUnit(kUnitMicrometre) == working->GetSizeInUnit(kUnitMicrometre);
}

bool GCustomPaperCollection::IsStandardFormName() {
  GDriverContext* context = session_->Driver();
  GCustomMediaSize* working = Working();
  return context != nullptr && working != nullptr && context->IsBuiltInForm(working) != 0;
}

int32_t GCustomPaperCollection::EnumStandardNames(BuiltInFormCallback callback, void* context) {
  GDriverContext* driver = session_->Driver();
  return driver != nullptr ? driver->EnumBuiltInForms(callback, context) : 1;
}

// ---- spooler changes ----

GCustomSaveResult GCustomPaperCollection::SaveWorking() {
  GCustomMediaSize* working = Working();
  MPersistentComponent* list = List();
  GDriverContext* context = session_->Driver();
  if (working == nullptr || list == nullptr || context == nullptr) return GCustomSaveResult::kRefused;
  // Tested before anything is recorded or swapped, so this refusal leaves the working size as it
  // was.
  if (IsStandardFormName()) return GCustomSaveResult::kStandardName;
  auto* holder = dynamic_cast<GDevmodeHolder*>(context);
  FormInfo1 before;
  // Has to be asked before the save, after which the name would exist either way. When the printer
  // cannot be asked, the form counts as existing, so a failed save removes nothing.
  const bool existed =
      holder == nullptr || GetSpoolerForm(holder->PrinterHandle(), Utf8ToUtf16(working->Name()), &before);
  RecordWorking();
  RecordList();
  // The height is always the longer side.
  const GCustomSize size = working->GetSize();
  // A size 1100 wide and 850 high becomes 850 wide and 1100 high.
  if (size.height < size.width) working->SetSize(size.height, size.width);
  // The list takes a copy with an ordinary id; the working size stays where it is.
  auto* copy = static_cast<GCustomMediaSize*>(working->DeepCopy());
  copy->SetId(0);
  const int32_t stored = context->AllocateCustomPaperKey(list, copy);
  bool listed = false;
  // Whether the list took the copy decides who owns it, so the list itself is searched for the
  // pointer. The walk stops at the match because the next child would reset the flag.
  ForEachChildOf(list, [&](MPersistentComponent* child) {
    listed = child == copy;
    return !listed;
  });
  // A copy that the list did not take still belongs to this method.
  if (!listed) DeleteIfUnreferenced(copy);
  if (stored == 1 && listed) {
    // The key is assigned on the copy, so the working size has to take it over.
    working->SetMediaKey(copy->GetMediaKey());
    return GCustomSaveResult::kSaved;
  }
  // A new form the settings cannot name is taken back: a failed save leaves nothing behind.
  if (!existed) context->RemoveCustomPaper(nullptr, working, nullptr);
  // Keys end at 17383: a spooler with that many forms has no room for another.
  const size_t forms = holder != nullptr ? holder->SpoolerFormList().size() : 0;
  // With 1000 forms, 1001 exceeds the 1000 keys and the answer is kTooMany; with 999 the failure
  // had another cause and is kRefused.
  return forms + 1 > static_cast<size_t>(CP::kLastKey - CP::kFirstKey + 1) ? GCustomSaveResult::kTooMany
                                                                          : GCustomSaveResult::kRefused;
}

std::string GCustomPaperCollection::SelectedCustomName(int32_t id) {
  const int16_t key = GetDocumentInt(id);
  GCustomMediaSize* size = IsCustomKey(key) ? FindByKey(key) : nullptr;
  return size != nullptr ? size->Name() : std::string();
}

void GCustomPaperCollection::Reselect(int32_t id, const std::string& name, int16_t fallback) {
  // An empty name means that the setting selected no custom size or was already moved to the
  // fallback, so it is left alone.
  if (name.empty()) return;
  GCustomMediaSize* size = FindByName(name);
  const int16_t key = size != nullptr ? size->GetMediaKey() : fallback;
  // The paper size goes through SetValue to keep the paper-size rule; other settings are written
  // directly.
  if (id == CP::kPaperSize)
    SetValue(key);
  else
    session_->DocumentAccessor().SetInt(id, key);
}

void GCustomPaperCollection::DeleteWorking() { DeleteStored(WorkingName()); }

void GCustomPaperCollection::DeleteStored(const std::string& name) {
  GCustomMediaSize* stored = FindByName(name);
  MPersistentComponent* list = List();
  GDriverContext* context = session_->Driver();
  if (stored == nullptr || context == nullptr) return;
  int16_t fallback = 0;
  session_->DefaultsAccessor().GetInt(CP::kPaperSize, &fallback);
  const std::string deleted = stored->Name();
  // Keys move when a form goes: what 260 and 272 meant is found again by name.
  std::string current = SelectedCustomName(CP::kPaperSize);
  // With forms A, B and C at 16384 to 16386, deleting A moves C to 16385. A setting that meant C
  // is remembered as "C" and later gets 16385.
  std::string target = SelectedCustomName(CP::kFitTarget);
  // A setting that selects the form being deleted moves to the default paper size first. Clearing
  // the name keeps Reselect from touching it again. An empty name cannot match, since FindByName
  // returns named records only.
  if (SameName(current, deleted)) {
    SetValue(fallback);
    current.clear();
  }
  if (SameName(target, deleted)) {
    session_->DocumentAccessor().SetInt(CP::kFitTarget, fallback);
    target.clear();
  }
  RecordList();
  // A result of 0 ends the method without reselecting. The record is not used after this call.
  if (context->RemoveCustomPaper(list, stored, session_->Settings()) == 0) return;
  Reselect(CP::kPaperSize, current, fallback);
  Reselect(CP::kFitTarget, target, fallback);
}

bool GCustomPaperCollection::HasInstalledTray(int16_t sourceCode) {
  MPersistentComponent* pool = session_->CapabilityAccessor().FindComposite(90);
  bool found = false;
  ForEachChildOf(pool, [&](MPersistentComponent* child) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
    // Trays of output devices or of devices that are not installed do not count.
    if (device == nullptr || device->GetKind() != GPaperHandlingDevice::kInputDevice || device->IsInstalled() == 0)
      return true;
    // The walk runs on after a match, so an earlier hit must survive later trays.
    ForEachTray(device, [&](GTray* tray) { found = found || tray->GetSourceCode() == sourceCode; });
    return !found;
  });
  return found;
}

bool GCustomPaperCollection::IsCustomAllowed() { return GetDocumentInt(CP::kSystemLock) == 0; }

bool GCustomPaperCollection::IsListChanged() { return session_->DocumentAccessor().IsChanged(CP::kCustomList) != 0; }
