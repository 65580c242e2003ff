/*
 * Keeps tray assignments as an ordered list of association objects, answers look-ups by tray, form
 * or media type, and streams both classes. The queries share one scan that returns the first
 * match, and those that answer a form or media type fall back to the database's defaults. An
 * assignment is changed by removing the tray's old association and inserting a new one, so list
 * order, and with it the answer to a look-up, depends on the order of the calls.
 */
#include "settings/formtray.h"

#include "settings/settingsclasses.h"

PRN_REGISTER_CLASS(GFormToTrayAssociation);
PRN_REGISTER_CLASS(GFormToTrayDatabase);
PRN_REGISTER_SETTINGS_CLASS(GFormToTrayAssociation);
PRN_REGISTER_SETTINGS_CLASS(GFormToTrayDatabase);

namespace {

// Reads a nested value attribute into `member`; a missing one fails the stream.
void ReadValueInto(RWvistream& stream, GValueAttribute& member) {
  // Lets restoreGuts call this several times in a row without checks: after the first failure the
  // remaining calls do nothing.
  if (stream.fail()) return;
  GValueAttribute* read = RWReadObjectAs<GValueAttribute>(stream);
  if (read == nullptr) {
    stream.setFail();
    return;
  }
  member = *read;
  if (!RWReadInProgress(stream)) RWDisposeUnheld(read);
}

}  // namespace

// ---- GFormToTrayAssociation --------------------------------------------------------

GFormToTrayAssociation::GFormToTrayAssociation(int16_t tray, int16_t form, int16_t mediaType, std::u16string name)
    : form_(form, 0), tray_(tray, 0), mediaType_(mediaType, 0), name_(std::move(name)) {}

// Has to grow with whatever saveGuts writes. The name counts two bytes per UTF-16 unit, so five
// units add 10 to the constant 8, which includes the version number.
uint32_t GFormToTrayAssociation::binaryStoreSize() const {
  return GAttribute::binaryStoreSize() + RWRecursiveStoreSize(&form_) + RWRecursiveStoreSize(&tray_) +
         RWRecursiveStoreSize(&mediaType_) + 2 * static_cast<uint32_t>(name_.size()) + 8;
}

void GFormToTrayAssociation::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion;
  // Form comes before tray here, unlike in the constructor's parameters; restoreGuts reads in this
  // same order.
  RWWriteObject(stream, &form_);
  RWWriteObject(stream, &tray_);
  RWWriteObject(stream, &mediaType_);
  stream << name_;
}

void GFormToTrayAssociation::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Everything is read into locals first, so a stream that fails midway leaves the four members as
  // they were. The GAttribute part has already been restored by then.
  GValueAttribute form;
  GValueAttribute tray;
  GValueAttribute mediaType;
  std::u16string name;
  ReadValueInto(stream, form);
  ReadValueInto(stream, tray);
  ReadValueInto(stream, mediaType);
  stream >> name;
  if (stream.fail()) return;
  form_ = form;
  tray_ = tray;
  mediaType_ = mediaType;
  name_ = std::move(name);
}

bool GFormToTrayAssociation::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class test must come before the cast below, which relies on both objects having the same
  // class.
  if (other == nullptr || other->isA() != isA() || !GAttribute::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GFormToTrayAssociation*>(other);
  return form_.IsDeepEqual(&that->form_) && tray_.IsDeepEqual(&that->tray_) &&
         mediaType_.IsDeepEqual(&that->mediaType_) && name_ == that->name_;
}

uint16_t GFormToTrayAssociation::Accept(MAttributeVisitor&) { return 0; }

void GFormToTrayAssociation::ClearSerialNumbers() {
  MPersistentComponent::ClearSerialNumbers();
  form_.ClearSerialNumbers();
  tray_.ClearSerialNumbers();
  mediaType_.ClearSerialNumbers();
}

// ---- GFormToTrayDatabase ----------------------------------------------------------

uint32_t GFormToTrayDatabase::binaryStoreSize() const {
  return GAttribute::binaryStoreSize() + associations_.binaryStoreSize() + 4;
}

void GFormToTrayDatabase::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion;
  // The composite's own fields, without an object record around them.
  associations_.saveGuts(stream);
}

void GFormToTrayDatabase::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // The stream holds no defaults, so earlier ones must not survive a restore. A refused version
  // returns above and leaves them untouched.
  defaultMediaType_ = kDefaultMediaType;
  defaultForm_ = kNoForm;
  associations_.restoreGuts(stream);
}

bool GFormToTrayDatabase::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GAttribute::IsDeepEqual(other)) return false;
  return associations_.IsDeepEqual(&static_cast<const GFormToTrayDatabase*>(other)->associations_);
}

uint16_t GFormToTrayDatabase::Accept(MAttributeVisitor&) { return 0; }

void GFormToTrayDatabase::Clear() { associations_.Clear(); }

void GFormToTrayDatabase::ClearSerialNumbers() {
  MPersistentComponent::ClearSerialNumbers();
  associations_.ClearSerialNumbers();
}

template <typename Match>
GFormToTrayAssociation* GFormToTrayDatabase::FirstThat(const Match& match) const {
  // Children that are not associations are skipped. The pointer returned is borrowed from the
  // list, and a later RemoveAssignment or SetAssignment for that tray may delete the object.
  for (const GCountedPtr& child : associations_.Children().Items()) {
    auto* association = child.As<GFormToTrayAssociation>();
    if (association != nullptr && match(*association)) return association;
  }
  return nullptr;
}

GFormToTrayAssociation* GFormToTrayDatabase::FindByTray(int16_t tray) const {
  return FirstThat([tray](const GFormToTrayAssociation& a) { return a.GetTrayKey() == tray; });
}

// Several trays may hold the same form, and the earliest in the list decides. With tray 1 (form 5,
// type 20) and tray 2 (form 5, type 30), GetMediaTypeForForm(5) gives 20; setting tray 1 again
// moves it to the end and the answer becomes 30.
GFormToTrayAssociation* GFormToTrayDatabase::FindByForm(int16_t form) const {
  return FirstThat([form](const GFormToTrayAssociation& a) { return a.GetFormKey() == form; });
}

GFormToTrayAssociation* GFormToTrayDatabase::FindByMediaType(int16_t mediaType) const {
  return FirstThat([mediaType](const GFormToTrayAssociation& a) { return a.GetMediaType() == mediaType; });
}

// A default result does not tell an unassigned tray from one assigned the default form; HasTray
// does.
int16_t GFormToTrayDatabase::GetFormForTray(int16_t tray) const {
  GFormToTrayAssociation* found = FindByTray(tray);
  return found != nullptr ? found->GetFormKey() : defaultForm_;
}

int16_t GFormToTrayDatabase::GetMediaTypeForTray(int16_t tray) const {
  GFormToTrayAssociation* found = FindByTray(tray);
  return found != nullptr ? found->GetMediaType() : defaultMediaType_;
}

int16_t GFormToTrayDatabase::GetMediaTypeForForm(int16_t form) const {
  GFormToTrayAssociation* found = FindByForm(form);
  return found != nullptr ? found->GetMediaType() : defaultMediaType_;
}

int16_t GFormToTrayDatabase::GetFormForMediaType(int16_t mediaType) const {
  GFormToTrayAssociation* found = FindByMediaType(mediaType);
  return found != nullptr ? found->GetFormKey() : defaultForm_;
}

int16_t GFormToTrayDatabase::GetFirstNonDefaultForm() const {
  GFormToTrayAssociation* found =
      FirstThat([this](const GFormToTrayAssociation& a) { return a.GetFormKey() != defaultForm_; });
  return found != nullptr ? found->GetFormKey() : defaultForm_;
}

// Scans independently of GetFirstNonDefaultForm, so the two answers may come from different trays.
// With tray 1 (form 0, type 20) and tray 2 (form 5, type 11913) and the initial defaults, they are
// type 20 and form 5.
int16_t GFormToTrayDatabase::GetFirstNonDefaultMediaType() const {
  GFormToTrayAssociation* found =
      FirstThat([this](const GFormToTrayAssociation& a) { return a.GetMediaType() != defaultMediaType_; });
  return found != nullptr ? found->GetMediaType() : defaultMediaType_;
}

// Both values must be in one association. With form 5, type 20 in one tray and form 6, type 30 in
// another, form 5 with type 30 is false although each is assigned.
bool GFormToTrayDatabase::IsFormWithTypeAssigned(int16_t form, int16_t mediaType) const {
  return FirstThat([&](const GFormToTrayAssociation& a) {
           return a.GetFormKey() == form && a.GetMediaType() == mediaType;
         }) != nullptr;
}

bool GFormToTrayDatabase::IsFormWithNameAssigned(int16_t form, const std::u16string& name) const {
  return FirstThat([&](const GFormToTrayAssociation& a) { return a.GetFormKey() == form && a.Name() == name; }) !=
         nullptr;
}

// Compares with the current defaults, so SetDefaults can change the answer without any assignment
// changing.
bool GFormToTrayDatabase::HasNonDefaultAssignment() const {
  return FirstThat([this](const GFormToTrayAssociation& a) {
           return a.GetFormKey() != defaultForm_ || a.GetMediaType() != defaultMediaType_;
         }) != nullptr;
}

void GFormToTrayDatabase::SetAssignment(int16_t tray, int16_t form, int16_t mediaType, std::u16string name) {
  // Without this the old association would stay ahead of the new one and keep winning FindByTray.
  RemoveAssignment(tray);
  associations_.Insert(new GFormToTrayAssociation(tray, form, mediaType, std::move(name)));
}

int32_t GFormToTrayDatabase::RemoveAssignment(int16_t tray) {
  GFormToTrayAssociation* found = FindByTray(tray);
  if (found == nullptr) return 0;
  MPersistentComponent* removed = associations_.Remove(found);
  // Remove only takes the object out of the list. It may still be referenced elsewhere, for
  // example by a copied database that shares its records, so it is deleted only when unreferenced.
  DeleteIfUnreferenced(removed);
  return 1;
}

// Stores a real association, so HasTray is true afterwards. The tray keeps these values if
// SetDefaults is called later, whereas an unassigned tray follows the new defaults.
void GFormToTrayDatabase::ResetTray(int16_t tray) { SetAssignment(tray, defaultForm_, defaultMediaType_); }

void GFormToTrayDatabase::CollectTrayKeys(std::vector<int16_t>& keys) const {
  for (const GCountedPtr& child : associations_.Children().Items())
    if (auto* association = child.As<GFormToTrayAssociation>()) keys.push_back(association->GetTrayKey());
}
