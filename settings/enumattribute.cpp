/*
 * Holds a list of option attributes of a single class and tracks which of them is current. Insert
 * takes ownership of an option and either appends it or disposes of it, and the first option
 * accepted becomes current. The base composite does the actual list work, so operations that can
 * change the children are wrapped here to keep current_ pointing at a child, or null when the list
 * is empty. Streams carry the children first and the current option after them, and restoring
 * depends on that order.
 */
#include "settings/enumattribute.h"

#include <memory>

#include "settings/attributevisitor.h"

PRN_REGISTER_CLASS(GEnumAttribute);

// Notes the position of the current option before running the change, since the change may free
// it. Whatever then stands at that position becomes current, so replacing option 1 of 3 leaves its
// replacement current. If the list shrank past that position, current_ stays only if still a
// child, else falls back to the first.
template <typename Change>
auto GEnumAttribute::KeepingCurrent(const Change& change) {
  int64_t index = Children().IndexOf(current_);
  auto result = change();
  if (index >= 0 && static_cast<size_t>(index) < Children().Size()) {
    current_ = Children().At(static_cast<size_t>(index));
  } else if (Children().IndexOf(current_) < 0) {
    current_ = Children().Empty() ? nullptr : Children().At(0);
  }
  return result;
}

void GEnumAttribute::AfterRemoval(bool removedCurrent) {
  if (removedCurrent) current_ = Children().Empty() ? nullptr : Children().At(0);
}

// The caller gives the option up in every case: a refused one is deleted here unless something
// else refers to it.
void GEnumAttribute::Insert(MPersistentComponent* option) {
  if (option == nullptr) return;
  if (!option->IsKindOf(kAttributeClassId)) {
    DeleteIfUnreferenced(option);
    return;
  }
  if (optionClass_ != 0 && optionClass_ != option->isA()) {
    DeleteIfUnreferenced(option);
    return;
  }
  // The first option fixes the class; later ones of another class are refused above.
  if (optionClass_ == 0) optionClass_ = option->isA();
  if (FindEqual(option) != nullptr) {
    DeleteIfUnreferenced(option);
    return;
  }
  if (!MutableChildren().Append(option)) {
    DeleteIfUnreferenced(option);
    return;
  }
  if (current_ == nullptr) current_ = option;
}

MPersistentComponent* GEnumAttribute::Remove(const MPersistentComponent* option) {
  // Compared before the base call, while the option is certainly still a child.
  bool removedCurrent = option != nullptr && option == current_;
  MPersistentComponent* removed = GAttributeComposite::Remove(option);
  if (removed != nullptr) AfterRemoval(removedCurrent);
  return removed;
}

// Goes through Remove, so that losing the current option is noticed.
MPersistentComponent* GEnumAttribute::RemoveById(const int32_t& id) {
  MPersistentComponent* found = FindById(id);
  return found != nullptr ? Remove(found) : nullptr;
}

MPersistentComponent* GEnumAttribute::RemoveByClassId(RWClassID id) {
  MPersistentComponent* found = FindByClassId(id);
  return found != nullptr ? Remove(found) : nullptr;
}

int GEnumAttribute::ReplaceById(const int32_t& id, const MPersistentComponent* node) {
  return KeepingCurrent([&] { return GAttributeComposite::ReplaceById(id, node); });
}
int GEnumAttribute::ReplaceByClassId(RWClassID id, const MPersistentComponent* node) {
  return KeepingCurrent([&] { return GAttributeComposite::ReplaceByClassId(id, node); });
}
int GEnumAttribute::Replace(const MPersistentComponent* old, const MPersistentComponent* node) {
  return KeepingCurrent([&] { return GAttributeComposite::Replace(old, node); });
}
int GEnumAttribute::ReplaceByKind(RWClassID id, const MPersistentComponent* node) {
  return KeepingCurrent([&] { return GAttributeComposite::ReplaceByKind(id, node); });
}

void GEnumAttribute::ForEach(ChildFunction function, void* user) {
  KeepingCurrent([&] {
    GAttributeComposite::ForEach(function, user);
    // KeepingCurrent stores the result in a variable, so the lambda cannot return void.
    return 0;
  });
}

MPersistentComponent* GEnumAttribute::FirstThat(ChildTest test, void* user) {
  return KeepingCurrent([&] { return GAttributeComposite::FirstThat(test, user); });
}

void GEnumAttribute::Clear() {
  GAttributeComposite::Clear();
  current_ = nullptr;
}

bool GEnumAttribute::SetCurrent(const MPersistentComponent* option) {
  int64_t index = Children().IndexOf(option);
  if (index < 0) return false;
  // Taken from the list because the argument is const; an option not found leaves the choice
  // unchanged.
  current_ = Children().At(static_cast<size_t>(index));
  return true;
}

MPersistentComponent* GEnumAttribute::DeepCopy() const {
  // Owned here until complete: memory running out part way leaks nothing.
  std::unique_ptr<GEnumAttribute> copy(static_cast<GEnumAttribute*>(newSpecies()));
  copy->SetId(GetId());
  for (const GCountedPtr& option : Children().Items()) copy->Insert(option->DeepCopy());
  return copy.release();
}

void GEnumAttribute::AssignFrom(GAttribute*) {}

uint16_t GEnumAttribute::Accept(MAttributeVisitor& peripheral) {
  uint16_t result = peripheral.SetEnumAttribute(*this);
  // Reset only after the visit, so the visitor still sees the old state.
  SetState(0);
  return result;
}

bool GEnumAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (!GAttributeComposite::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GEnumAttribute*>(other);
  if (optionClass_ != that->optionClass_) return false;
  // With a null on either side, equal only when both are null.
  if (current_ == nullptr || that->current_ == nullptr) return current_ == that->current_;
  return current_->IsDeepEqual(that->current_);
}

// Has to stay in step with what saveGuts writes.
uint32_t GEnumAttribute::binaryStoreSize() const {
  return GAttributeComposite::binaryStoreSize() + 6 + (current_ != nullptr ? RWRecursiveStoreSize(current_) : 12);
}

void GEnumAttribute::saveGuts(RWvostream& stream) const {
  GAttributeComposite::saveGuts(stream);
  stream << kVersion;
  // A back-reference to the option written above, or null.
  RWWriteObject(stream, current_);
  stream << optionClass_;
}

void GEnumAttribute::restoreGuts(RWvistream& stream) {
  // The base call rebuilds the children, so the old pointer is dropped first.
  current_ = nullptr;
  GAttributeComposite::restoreGuts(stream);
  // Whatever happens below, the current option is one of the children.
  current_ = Children().Empty() ? nullptr : Children().At(0);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  auto* current = RWReadObjectAs<MPersistentComponent>(stream);
  if (stream.fail()) return;
  if (current != nullptr && Children().IndexOf(current) < 0) {
    // The current option must be one of the options just read.
    stream.setFail();
    if (!RWReadInProgress(stream)) RWDisposeUnheld(current);
    return;
  }
  // A stored null replaces the first-child default set above.
  current_ = current;
  RWClassID optionClass = 0;
  stream >> optionClass;
  // A failed read keeps the previous class.
  if (stream.good()) optionClass_ = optionClass;
}
