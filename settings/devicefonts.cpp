/*
 * Keeps font descriptions in lists, each with a revision and two optional key maps, and groups
 * such lists in an ordered composite that finds them by id. A list stores its own copy of each
 * description passed to Add, while the composite takes the very lists it is handed; InsertCopies
 * and DeepCopy serve callers who need independent ones. In both classes restoreGuts must read in
 * the order saveGuts writes.
 */
#include "settings/devicefonts.h"

#include "core/persistablenumber.h"
#include "settings/settingsclasses.h"
#include "settings/stringattribute.h"

PRN_REGISTER_CLASS(GDeviceFontList);
PRN_REGISTER_CLASS(GDeviceFontListComposite);
// The "AddedFonts" pool holds font lists with their descriptions and key maps.
PRN_REGISTER_SETTINGS_CLASS(GDeviceFontList);
PRN_REGISTER_SETTINGS_CLASS(GDeviceFontListComposite);
PRN_REGISTER_SETTINGS_CLASS(GDeviceFontDescription);
PRN_REGISTER_SETTINGS_CLASS(MPersistentComposite);
PRN_REGISTER_SETTINGS_CLASS(MAssociationList);
PRN_REGISTER_SETTINGS_CLASS(MPersistentAssociation);
PRN_REGISTER_SETTINGS_CLASS(GPersistableULong);

namespace {

// Two absent maps are equal, but an absent map differs from an empty one.
bool SameMap(const GCountedPtr& a, const GCountedPtr& b) {
  if (!a || !b) return !a && !b;
  return a->IsDeepEqual(b.Get());
}

MPersistentComponent* CopyOf(const GCountedPtr& handle) { return handle ? handle->DeepCopy() : nullptr; }

// Steps through the live children of a composite, which must outlive the iterator. The position
// starts at the largest size_t, so the first Advance wraps it to 0; before that, and past the end,
// Current gives null.
class GListIterator : public MComponentIterator {
 public:
  explicit GListIterator(const MPersistentComposite& lists) : lists_(lists) {}
  bool Advance() override { return ++position_ < lists_.Children().size(); }
  MPersistentComponent* Current() const override {
    return position_ < lists_.Children().size() ? lists_.At(static_cast<uint32_t>(position_)) : nullptr;
  }

 private:
  const MPersistentComposite& lists_;
  size_t position_ = static_cast<size_t>(-1);
};

}  // namespace

// ---- GDeviceFontList -------------------------------------------------------------

GDeviceFontList::GDeviceFontList(const GDeviceFontList& other)
    : MPersistentComponent(other), revision_(other.revision_) {
  // Descriptions and maps are copied deeply, so the two lists share none of them.
  for (const GCountedPtr& description : other.descriptions_)
    Add(*static_cast<const GDeviceFontDescription*>(description.Get()));
  shortKeyMap_.Assign(CopyOf(other.shortKeyMap_));
  keyMap_.Assign(CopyOf(other.keyMap_));
}

GDeviceFontList& GDeviceFontList::operator=(const GDeviceFontList& other) {
  if (this == &other) return *this;
  // The copy is finished before any member changes, so an exception while copying leaves this list
  // as it was.
  GDeviceFontList copy(other);
  MPersistentComponent::operator=(other);
  descriptions_ = std::move(copy.descriptions_);
  revision_ = other.revision_;
  shortKeyMap_ = std::move(copy.shortKeyMap_);
  keyMap_ = std::move(copy.keyMap_);
  return *this;
}

uint32_t GDeviceFontList::binaryStoreSize() const {
  uint32_t size = MPersistentComponent::binaryStoreSize() + 12;
  for (const GCountedPtr& description : descriptions_) size += RWRecursiveStoreSize(description.Get());
  size += shortKeyMap_ ? RWRecursiveStoreSize(shortKeyMap_.Get()) : 6;
  size += keyMap_ ? RWRecursiveStoreSize(keyMap_.Get()) : 6;
  return size;
}

void GDeviceFontList::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  // restoreGuts stops after the last part that the stored version has, so a later addition belongs
  // behind the maps, under a higher version.
  stream << kVersion << DescriptionCount();
  for (const GCountedPtr& description : descriptions_) RWWriteObject(stream, description.Get());
  stream << revision_;
  RWWriteObject(stream, shortKeyMap_.Get());
  RWWriteObject(stream, keyMap_.Get());
}

void GDeviceFontList::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  // The old contents go before the first check, so a failed read never leaves them mixed with new
  // ones. Descriptions read before the failure stay.
  ClearList();
  revision_ = 0;
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
  if (stream.fail()) return;
  // 1: descriptions; 2: and the revision; 3 and later: and the maps.
  if (version < 1) {
    stream.setFail();
    return;
  }
  uint32_t count = 0;
  stream >> count;
  if (!stream.CheckCount(count, 4)) return;
  for (uint32_t i = 0; i < count; ++i) {
    auto* description = RWReadObjectAs<GDeviceFontDescription>(stream);
    if (description == nullptr) {
      stream.setFail();
      return;
    }
    GCountedPtr held(description);
    descriptions_.push_back(std::move(held));
  }
  if (version < 2) return;
  stream >> revision_;
  if (version < 3 || stream.fail()) return;
  auto* shortKeyMap = RWReadObjectAs<MAssociationList>(stream);
  // Only the stream's state decides here: a null map is valid, as saveGuts writes one for a list
  // without it.
  if (stream.fail()) return;
  shortKeyMap_.Assign(shortKeyMap);
  auto* keyMap = RWReadObjectAs<MAssociationList>(stream);
  if (stream.fail()) return;
  keyMap_.Assign(keyMap);
}

bool GDeviceFontList::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  auto* that = static_cast<const GDeviceFontList*>(other);
  // Revisions are not compared, so lists that differ only there are equal. Descriptions must also
  // match in order.
  if (!SameMap(shortKeyMap_, that->shortKeyMap_) || !SameMap(keyMap_, that->keyMap_)) return false;
  if (descriptions_.size() != that->descriptions_.size()) return false;
  for (size_t i = 0; i < descriptions_.size(); ++i)
    if (!descriptions_[i]->IsDeepEqual(that->descriptions_[i].Get())) return false;
  return true;
}

void GDeviceFontList::ClearSerialNumbers() {
  MPersistentComponent::ClearSerialNumbers();
  for (GCountedPtr& description : descriptions_) description->ClearSerialNumbers();
  if (shortKeyMap_) shortKeyMap_->ClearSerialNumbers();
  if (keyMap_) keyMap_->ClearSerialNumbers();
}

// Stops at the first match in list order. found is written only then, and the description stays
// the list's own, so the pointer must not be used once the list is cleared.
int32_t GDeviceFontList::FindIf(Predicate predicate, void* user, const GDeviceFontDescription** found) const {
  for (const GCountedPtr& handle : descriptions_) {
    auto* description = static_cast<const GDeviceFontDescription*>(handle.Get());
    if (predicate(*description, user) != 0) {
      *found = description;
      return 1;
    }
  }
  return 0;
}

void GDeviceFontList::Add(const GDeviceFontDescription& description) {
  GCountedPtr copy(new GDeviceFontDescription(description));
  descriptions_.push_back(std::move(copy));
}

// revision_ is left alone; restoreGuts resets it separately.
void GDeviceFontList::ClearList() {
  descriptions_.clear();
  shortKeyMap_.Release();
  keyMap_.Release();
}

int32_t GDeviceFontList::GetAt(uint32_t index, GDeviceFontDescription& out) const {
  const GDeviceFontDescription* description = At(index);
  if (description == nullptr) return 0;
  out = *description;
  return 1;
}

const GDeviceFontDescription* GDeviceFontList::At(uint32_t index) const {
  return index < descriptions_.size() ? static_cast<const GDeviceFontDescription*>(descriptions_[index].Get())
                                      : nullptr;
}

// The map is searched by component, so the number is wrapped in a temporary key. Null means no
// map, no such key or a value that is not a string attribute; otherwise the pointer leads into the
// map's own entry.
const std::string* GDeviceFontList::MapKey(MAssociationList* map, uint32_t key) {
  if (map == nullptr) return nullptr;
  GPersistableULong boxed(key);
  MPersistentAssociation* association = map->FindAssociation(&boxed);
  auto* text = association != nullptr ? dynamic_cast<GStringAttribute*>(association->GetValue()) : nullptr;
  return text != nullptr ? &text->String() : nullptr;
}

// ---- GDeviceFontListComposite -----------------------------------------------------

uint32_t GDeviceFontListComposite::binaryStoreSize() const {
  return MPersistentComponent::binaryStoreSize() + 4 + RWRecursiveStoreSize(&lists_);
}

void GDeviceFontListComposite::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, &lists_);
}

void GDeviceFontListComposite::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // A version that cannot be read leaves the present lists in place; from here on they are gone,
  // even if the rest fails.
  lists_.Clear();
  auto* read = RWReadObjectAs<MPersistentComposite>(stream);
  if (read == nullptr) {
    stream.setFail();
    return;
  }
  // Only font lists belong here.
  bool valid = true;
  // The check covers the children before the first one is inserted, so one foreign object leaves
  // the composite empty instead of half filled. The cast in RemoveListById relies on this.
  for (const GCountedPtr& child : read->Children()) valid = valid && child.As<GDeviceFontList>() != nullptr;
  if (valid) {
    for (const GCountedPtr& child : read->Children()) lists_.Insert(child.Get());
  } else {
    stream.setFail();
  }
  if (!RWReadInProgress(stream)) RWDisposeUnheld(read);
}

bool GDeviceFontListComposite::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  return lists_.IsDeepEqual(&static_cast<const GDeviceFontListComposite*>(other)->lists_);
}

MComponentIterator* GDeviceFontListComposite::CreateIterator() { return new GListIterator(lists_); }

MPersistentComponent* GDeviceFontListComposite::DeepCopy() const {
  // The copy starts from the default constructor, so id and serial number have to be carried over
  // by hand.
  auto* copy = new GDeviceFontListComposite;
  copy->SetId(GetId());
  copy->SetSerialNumber(GetSerialNumber());
  copy->InsertCopies(*this);
  return copy;
}

void GDeviceFontListComposite::ClearSerialNumbers() {
  MPersistentComponent::ClearSerialNumbers();
  lists_.ClearSerialNumbers();
}

void GDeviceFontListComposite::InsertList(GDeviceFontList* list) {
  if (list != nullptr) lists_.Insert(list);
}

void GDeviceFontListComposite::PrependList(GDeviceFontList* list) {
  if (list != nullptr) lists_.Prepend(list);
}

GDeviceFontList* GDeviceFontListComposite::RemoveListById(int32_t id) {
  // Remove changes the children being walked, so the method returns at once; only the first list
  // with the id goes.
  for (const GCountedPtr& child : lists_.Children())
    if (child->GetId() == id) return static_cast<GDeviceFontList*>(lists_.Remove(child.Get()));
  return nullptr;
}

int32_t GDeviceFontListComposite::ReplaceListById(int32_t id, const GDeviceFontList* list) {
  // An unknown id ends here with 0, so a replacement never adds a list.
  if (list == nullptr || FindListById(id) == nullptr) return 0;
  return lists_.ReplaceById(id, list);
}

GDeviceFontList* GDeviceFontListComposite::FindListById(int32_t id) const {
  for (const GCountedPtr& child : lists_.Children())
    if (child->GetId() == id) return child.As<GDeviceFontList>();
  return nullptr;
}

// Copies are inserted without a look at ids, so duplicates can arise. other must not be this
// composite, whose children would change during the walk.
void GDeviceFontListComposite::InsertCopies(const GDeviceFontListComposite& other) {
  for (const GCountedPtr& child : other.lists_.Children()) lists_.Insert(child->DeepCopy());
}

// Lists with new ids are copied to the front one at a time, so merging 4, 5 into 1, 2 gives 5, 4,
// 1, 2. A list whose id is already present takes the old one's place as the same object, which
// both composites then share.
void GDeviceFontListComposite::Merge(const GDeviceFontListComposite& other) {
  for (const GCountedPtr& incoming : other.lists_.Children()) {
    if (FindListById(incoming->GetId()) == nullptr) {
      lists_.Prepend(incoming->DeepCopy());
      continue;
    }
    // Rebuild the order with the incoming list itself in the place of ours.
    std::vector<GCountedPtr> order(lists_.Children().begin(), lists_.Children().end());
    // order holds counted handles, which keep the lists alive while lists_ is emptied and
    // refilled.
    lists_.Clear();
    bool replaced = false;
    for (GCountedPtr& child : order) {
      // Only the first list with the id gives way; a later duplicate stays where it was.
      if (!replaced && child->GetId() == incoming->GetId()) {
        lists_.Insert(incoming.Get());
        replaced = true;
      } else {
        lists_.Insert(child.Get());
      }
    }
  }
}
