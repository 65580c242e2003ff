/*
 * Keeps an ordered list of commands that stands in the chain as a single command. Insert and
 * Prepend take in commands only, and peripherals then reach the children through a cursor that
 * works directly on the bundle's own list. Edits made through the bundle's methods raise the
 * changed flag when they had an effect, and a completed restore clears it. For storing, the
 * children are lent to a separate list object, which is written after the base part and the
 * version and is emptied again; restoring takes the same way back.
 */
#include "pipeline/commandcomposite.h"

#include "pipeline/peripheral.h"

PRN_REGISTER_CLASS(GCommandComposite);

class GCommandCompositeCursor : public GCommandCursor {
 public:
  explicit GCommandCompositeCursor(GCommandComposite& bundle) : bundle_(bundle) {}
  bool Advance() override {
    // The start value wraps to 0 on the first call. With two children the position goes 0, 1, 2:
    // the call that reaches 2 answers false, and a further call steps to 3 and is set back to 2.
    ++position_;
    if (position_ < bundle_.children_.Size()) return true;
    position_ = bundle_.children_.Size();
    return false;
  }
  GCommand* Current() override {
    // Null before the first Advance as well, since the start value is the largest size_t.
    return position_ < bundle_.children_.Size() ? static_cast<GCommand*>(bundle_.children_.At(position_)) : nullptr;
  }
  void ReplaceCurrent(GCommand* command) override {
    if (command != nullptr && position_ < bundle_.children_.Size()) bundle_.children_.SetAt(position_, command);
  }

 private:
  GCommandComposite& bundle_;
  size_t position_ = static_cast<size_t>(-1);
};

// stored_ is left out, so that each bundle makes a carrier of its own with its own address.
GCommandComposite::GCommandComposite(const GCommandComposite& other) : GCommand(other), children_(other.children_) {}

GCommandComposite& GCommandComposite::operator=(const GCommandComposite& other) {
  if (this == &other) return *this;
  GCommand::operator=(other);
  children_ = other.children_;
  return *this;
}

GCommandComposite::~GCommandComposite() = default;

uint32_t GCommandComposite::binaryStoreSize() const {
  // The nested list: its record, component part, version, count and children.
  uint32_t nested = 2 + MPersistentComponent::binaryStoreSize() + 8 + children_.StoreSize();
  // The last 4 bytes are this class's version, which saveGuts writes between the base part and the
  // list.
  return GCommand::binaryStoreSize() + nested + 4;
}

void GCommandComposite::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  stream << kVersion;
  if (stored_.IsNull()) stored_.Assign(new MPersistentComposite);
  auto* list = stored_.As<MPersistentComposite>();
  // The list is only a carrier: no id, no serial number of its own.
  list->SetSerialNumber(0);
  // Children left by a save that was cut short would otherwise be written again.
  list->Clear();
  for (const GCountedPtr& child : children_.Items()) list->Insert(child.Get());
  RWWriteObject(stream, list);
  // The carrier outlives this call, so it must not go on holding children that the bundle may drop
  // later.
  list->Clear();
}

void GCommandComposite::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  auto* list = RWReadObjectAs<MPersistentComposite>(stream);
  if (stream.fail()) return;
  if (list == nullptr) {
    stream.setFail();
    return;
  }
  // Hold the list for the object's life; it only carried the children.
  stored_.Assign(list);
  // A failure before this point leaves the former children in place; one in the loop below leaves
  // the bundle empty.
  children_.Clear();
  for (const GCountedPtr& child : list->Children()) {
    if (!child->IsKindOf(kCommandClassId)) {
      stream.setFail();
      children_.Clear();
      return;
    }
    children_.Append(child.Get());
  }
  // Only now may the carrier let go: until Append has taken a child, the list may be all that
  // holds it.
  list->Clear();
  ClearChanged();
}

bool GCommandComposite::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The base comparison ignores the class, so it is tested here; the cast below depends on it.
  if (other == nullptr || other->isA() != isA() || !GCommand::IsDeepEqual(other)) return false;
  return children_.ChildrenEqual(static_cast<const GCommandComposite*>(other)->children_);
}

void GCommandComposite::Insert(MPersistentComponent* child) {
  if (child == nullptr) return;
  if (!child->IsKindOf(kCommandClassId) || !children_.Append(child)) {
    // The child may be gone after this, so a caller holding no reference must not use its pointer
    // again.
    DeleteIfUnreferenced(child);
    return;
  }
  SetChanged();
}

void GCommandComposite::Prepend(MPersistentComponent* child) {
  if (child == nullptr) return;
  if (!child->IsKindOf(kCommandClassId) || !children_.InsertAt(0, child)) {
    DeleteIfUnreferenced(child);
    return;
  }
  SetChanged();
}

// Marks the bundle changed when a removal or replacement found something.
template <typename Result>
static Result Changing(GCommand& bundle, Result result) {
  // Result is a pointer for removals and an int for replacements; null or 0 leaves the flag as it
  // was.
  if (result) bundle.SetChanged();
  return result;
}

MPersistentComponent* GCommandComposite::Remove(const MPersistentComponent* child) {
  return Changing(*this, children_.Remove(child));
}
MPersistentComponent* GCommandComposite::RemoveById(const int32_t& id) {
  return Changing(*this, children_.RemoveById(id));
}
MPersistentComponent* GCommandComposite::RemoveByClassId(RWClassID id) {
  return Changing(*this, children_.RemoveByClassId(id));
}
int GCommandComposite::ReplaceById(const int32_t& id, const MPersistentComponent* node) {
  return Changing(*this, children_.ReplaceById(id, node));
}
int GCommandComposite::ReplaceByClassId(RWClassID id, const MPersistentComponent* node) {
  return Changing(*this, children_.ReplaceByClassId(id, node));
}
int GCommandComposite::Replace(const MPersistentComponent* old, const MPersistentComponent* node) {
  return Changing(*this, children_.Replace(old, node));
}
int GCommandComposite::ReplaceByKind(RWClassID id, const MPersistentComponent* node) {
  return Changing(*this, children_.ReplaceByKind(id, node));
}

void GCommandComposite::Clear() {
  // Tested before the list is emptied, since clearing an empty bundle is no change.
  if (!children_.Empty()) SetChanged();
  children_.Clear();
}

MPersistentComposite* GCommandComposite::CollectByClassId(MPersistentComposite* target, RWClassID id) {
  return children_.CollectByClassId(target, id);
}
MPersistentComposite* GCommandComposite::CollectById(MPersistentComposite* target, const int32_t& id) {
  return children_.CollectById(target, id);
}
MPersistentComposite* GCommandComposite::CollectByKind(MPersistentComposite* target, RWClassID id) {
  return children_.CollectByKind(target, id);
}

MPersistentComposite* GCommandComposite::SelectById(const int32_t& id) {
  // The lambda fills the composite it is given with the same collecting call that CollectById
  // uses.
  return MPersistentComposite::MakeSelection([this, id](MPersistentComposite* s) { children_.CollectById(s, id); });
}
MPersistentComposite* GCommandComposite::SelectByClassId(RWClassID id) {
  return MPersistentComposite::MakeSelection([this, id](MPersistentComposite* s) { children_.CollectByClassId(s, id); });
}
MPersistentComposite* GCommandComposite::SelectByKind(RWClassID id) {
  return MPersistentComposite::MakeSelection([this, id](MPersistentComposite* s) { children_.CollectByKind(s, id); });
}

void GCommandComposite::ClearSerialNumbers() {
  GCommand::ClearSerialNumbers();
  children_.ClearSerialNumbers();
}

void GCommandComposite::Detach() {
  // A nested bundle passes the call on to its own children in turn.
  for (size_t i = 0; i < children_.Size(); ++i) static_cast<GCommand*>(children_.At(i))->Detach();
}

uint16_t GCommandComposite::Execute(GPeripheral&) { return 0; }

// The cursor refers to this bundle without holding it, so the bundle must outlive the cursor.
GCommandCursor* GCommandComposite::CreateCommandCursor() { return new GCommandCompositeCursor(*this); }
