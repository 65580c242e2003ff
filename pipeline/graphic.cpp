/*
 * Implements the base of drawable commands, a composite that holds graphics in a counted child
 * list, and a path that draws its children as one figure. The composite forwards searching,
 * removal and counting to that list, but checks what enters it, because later code casts each
 * child to GGraphic unchecked. Reading applies the same check to stored lists. Each class stores
 * its parent's part first and then its own version, so saving and restoring have to keep the same
 * order. A path hands itself whole to the peripheral and works out its bounds from its children,
 * going down into nested paths.
 */
#include "pipeline/graphic.h"

#include "core/restorehead.h"
#include "core/storedrow.h"
#include "pipeline/peripheral.h"
#include "pipeline/restoredobject.h"
#include "pipeline/shapegraphic.h"

PRN_REGISTER_CLASS(GGraphicComposite);
PRN_REGISTER_CLASS(GPathGraphic);

namespace {

bool IsGraphic(const MPersistentComponent* node) { return node != nullptr && node->IsKindOf(GGraphic::kClassId); }

}  // namespace

// ---- GGraphic ----

GGraphic::GGraphic(GGraphicBundle* bundle, const int32_t& id) : GCommand(id) {
  if (bundle != nullptr) SetAttributes(bundle);
}

bool GGraphic::AcceptsGroup(const MPersistentComponent* group) const {
  return group != nullptr && group->IsKindOf(GGraphicBundle::kClassId);
}

void GGraphic::AdoptGroup(GState& group) { group.SetId(GGraphicBundle::kGroupId); }

void GGraphic::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  stream << kVersion;
}

void GGraphic::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  if (stream.fail()) return;
  ReadVersion(stream, kVersion);
}

// Reads the graphic's version and the subclass values behind it in one get. With count 1,
// values[0] is the graphic's version and values[1] goes to tail[0]. The tail is written only once
// the version has been accepted, so on false the caller's values are unchanged.
bool GGraphic::RestoreGraphicHead(RWvistream& stream, int32_t* tail, size_t count) {
  GCommand::restoreGuts(stream);
  // More than kMaxGraphicTail values would overrun the local array, so such a request fails the
  // stream before anything is read into it.
  if (stream.fail() || count > kMaxGraphicTail) {
    stream.setFail();
    return false;
  }
  int32_t values[1 + kMaxGraphicTail];
  stream.get(values, 1 + count);
  if (stream.fail() || !HeadVersionIs(stream, values[0], kVersion)) return false;
  for (size_t i = 0; i < count; ++i) tail[i] = values[1 + i];
  return true;
}

// ---- GGraphicComposite ----

GGraphicComposite::GGraphicComposite() : children_(new MPersistentComposite) {}

GGraphicComposite::GGraphicComposite(GGraphicBundle* bundle, const int32_t& id)
    : GGraphic(bundle, id), children_(new MPersistentComposite) {}

// The copy gets a list of its own over the same child objects: inserting into one composite leaves
// the other's list alone, while changing a child shows in both.
GGraphicComposite::GGraphicComposite(const GGraphicComposite& other)
    : GGraphic(other), children_(new MPersistentComposite(other.Composite())) {}

GGraphicComposite& GGraphicComposite::operator=(const GGraphicComposite& other) {
  if (this == &other) return *this;
  GGraphic::operator=(other);
  children_.Assign(new MPersistentComposite(other.Composite()));
  return *this;
}

GGraphicComposite::~GGraphicComposite() = default;

uint32_t GGraphicComposite::binaryStoreSize() const {
  return GGraphic::binaryStoreSize() + 4 + RWRecursiveStoreSize(children_.Get());
}

void GGraphicComposite::saveGuts(RWvostream& stream) const {
  // GGraphic's version and this class's in one row.
  GCommand::saveGuts(stream);
  // restoreGuts fetches these two numbers with one RestoreGraphicHead call, so they must stay
  // adjacent, in this order and directly before the list.
  PutStoredRow(stream, GGraphic::kVersion, kVersion);
  RWWriteObject(stream, children_.Get());
}

void GGraphicComposite::restoreGuts(RWvistream& stream) {
  int32_t version = 0;
  if (!RestoreGraphicHead(stream, &version, 1) || !HeadVersionIs(stream, version, kVersion)) return;
  auto* children = ReadKnownObject<MPersistentComposite, MPersistentComposite>(stream);
  if (stream.fail()) return;
  // Generators draw the children as graphics: a list holding anything else,
  // or no list at all, is not a graphic composite.
  bool valid = children != nullptr && children->isA() == MPersistentComposite::kClassId;
  // An exact list: its own handles are walked, without a virtual call a child.
  if (valid) {
    for (const GCountedPtr& child : children->Children()) {
      if (!IsGraphic(child.Get())) {
        valid = false;
        break;
      }
    }
  }
  if (!valid) {
    stream.setFail();
    // A rejected list is disposed of here only when no read is in progress on the stream.
    if (children != nullptr && !RWReadInProgress(stream)) RWDisposeUnheld(children);
    return;
  }
  // Reached only after every check has passed, so a failed read keeps the children the composite
  // had before.
  children_.Assign(children);
}

bool GGraphicComposite::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The exact class match is what makes the cast below valid.
  if (other == nullptr || other->isA() != isA() || !GGraphic::IsDeepEqual(other)) return false;
  const MPersistentComposite& mine = Composite();
  const MPersistentComposite& theirs = static_cast<const GGraphicComposite*>(other)->Composite();
  if (mine.Count() != theirs.Count()) return false;
  // Children are compared pairwise by position, so the same graphics in another order are not
  // equal.
  for (uint32_t i = 0; i < mine.Count(); ++i) {
    if (!mine.At(i)->isEqual(theirs.At(i))) return false;
  }
  return true;
}

void GGraphicComposite::Insert(MPersistentComponent* child) {
  // A composite inside itself would make walks such as DetachGraphic recurse without end.
  if (child == nullptr || child == this) return;
  if (!IsGraphic(child)) {
    // A refused child that nobody holds is deleted, so the caller must not use it after Insert
    // unless it keeps a reference.
    DeleteIfUnreferenced(child);
    return;
  }
  Composite().AddChecked(child);
}

void GGraphicComposite::Prepend(MPersistentComponent* child) { DeleteIfUnreferenced(child); }

MPersistentComponent* GGraphicComposite::Remove(const MPersistentComponent* child) {
  return Composite().Remove(child);
}
MPersistentComponent* GGraphicComposite::RemoveById(const int32_t& id) { return Composite().RemoveById(id); }
MPersistentComponent* GGraphicComposite::RemoveByClassId(RWClassID id) { return Composite().RemoveByClassId(id); }

int GGraphicComposite::ReplaceById(const int32_t& id, const MPersistentComponent* node) {
  // The check keeps the list to graphics, which At and DetachGraphic rely on when they cast.
  // Unlike in Insert, a refused node is not disposed of here and stays the caller's concern. The
  // three other replacements work the same way.
  return IsGraphic(node) ? Composite().ReplaceById(id, node) : 0;
}
int GGraphicComposite::ReplaceByClassId(RWClassID id, const MPersistentComponent* node) {
  return IsGraphic(node) ? Composite().ReplaceByClassId(id, node) : 0;
}
int GGraphicComposite::Replace(const MPersistentComponent* old, const MPersistentComponent* node) {
  return IsGraphic(node) ? Composite().Replace(old, node) : 0;
}
int GGraphicComposite::ReplaceByKind(RWClassID id, const MPersistentComponent* node) {
  return IsGraphic(node) ? Composite().ReplaceByKind(id, node) : 0;
}

void GGraphicComposite::Clear() { Composite().Clear(); }
MPersistentComponent* GGraphicComposite::FindById(const int32_t& id) { return Composite().FindById(id); }
// The searched composite can be swapped for another without a list changing.
GIdSearch GGraphicComposite::IdSearch(const GChildVector**) const { return GIdSearch::kOther; }
MPersistentComponent* GGraphicComposite::FindByClassId(RWClassID id) { return Composite().FindByClassId(id); }
MPersistentComponent* GGraphicComposite::FindEqual(const MPersistentComponent* node) {
  return Composite().FindEqual(node);
}
MPersistentComponent* GGraphicComposite::FindByKind(RWClassID id) { return Composite().FindByKind(id); }
MPersistentComposite* GGraphicComposite::CollectByClassId(MPersistentComposite* target, RWClassID id) {
  return Composite().CollectByClassId(target, id);
}
MPersistentComposite* GGraphicComposite::CollectById(MPersistentComposite* target, const int32_t& id) {
  return Composite().CollectById(target, id);
}
MPersistentComposite* GGraphicComposite::SelectById(const int32_t& id) { return Composite().SelectById(id); }
MPersistentComposite* GGraphicComposite::SelectByClassId(RWClassID id) { return Composite().SelectByClassId(id); }
MPersistentComposite* GGraphicComposite::CollectByKind(MPersistentComposite* target, RWClassID id) {
  return Composite().CollectByKind(target, id);
}
MPersistentComposite* GGraphicComposite::SelectByKind(RWClassID id) { return Composite().SelectByKind(id); }
int GGraphicComposite::IsComposite() const { return Composite().IsComposite(); }
uint32_t GGraphicComposite::Count() const { return Composite().Count(); }
uint32_t GGraphicComposite::CountNodes() const { return Composite().CountNodes(); }
MComponentIterator* GGraphicComposite::CreateIterator() { return Composite().CreateIterator(); }

// An index at or past the count gives null rather than reaching into the list.
GGraphic* GGraphicComposite::At(uint32_t index) const {
  return index < Composite().Count() ? static_cast<GGraphic*>(Composite().At(index)) : nullptr;
}

// Goes on after a failure, so the remaining children still get their own copies. Codes 0, 3, 0
// answer 3, and an empty composite answers 0.
uint16_t GGraphicComposite::DetachGraphic() {
  uint16_t result = 0;
  for (uint32_t i = 0; i < Composite().Count(); ++i) {
    uint16_t code = static_cast<GGraphic*>(Composite().At(i))->DetachGraphic();
    if (result == 0) result = code;
  }
  return result;
}

// Answers success without visiting the children, so running a plain composite marks nothing by
// itself.
uint16_t GGraphicComposite::Execute(GPeripheral&) { return 0; }

// ---- GPathGraphic ----

void GPathGraphic::saveGuts(RWvostream& stream) const {
  GGraphicComposite::saveGuts(stream);
  // These two 32-bit values are the 8 bytes that binaryStoreSize adds for a path.
  PutStoredRow(stream, kVersion, closed_);
}

void GPathGraphic::restoreGuts(RWvistream& stream) {
  GGraphicComposite::restoreGuts(stream);
  if (stream.fail()) return;
  // The version and the closed flag in one read.
  int32_t values[2] = {0, 0};
  stream.get(values, 2);
  // The flag changes only after a good read with an accepted version; the children have already
  // been replaced by then.
  if (stream.good() && HeadVersionIs(stream, values[0], kVersion)) closed_ = values[1];
}

bool GPathGraphic::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA()) return false;
  return static_cast<const GPathGraphic*>(other)->closed_ == closed_ && GGraphicComposite::IsDeepEqual(other);
}

// Goes past the composite's version, which would iterate over the children, to the plain
// component's. This has to agree with IsComposite answering 0.
MComponentIterator* GPathGraphic::CreateIterator() { return MPersistentComponent::CreateIterator(); }

uint16_t GPathGraphic::Execute(GPeripheral& peripheral) { return peripheral.DrawPath(*this); }

// Children that are neither shapes nor paths are passed over. When nothing contributes, bounds is
// left untouched and the answer is false, so a caller must test the answer before using it. Shapes
// at (0, 0, 10, 10) and (20, 5, 30, 15) give (0, 0, 30, 15).
bool GPathGraphic::CollectBounds(GRect& bounds) {
  bool found = false;
  for (uint32_t i = 0; i < Count(); ++i) {
    GGraphic* child = At(i);
    GRect part;
    bool contributes = false;
    if (child->IsKindOf(GShapeGraphic::kClassId)) {
      auto* shape = static_cast<GShapeGraphic*>(child);
      // A shape without points or box marks nothing and must not pull the
      // origin into the bounds.
      contributes = !shape->IsEmptyShape();
      if (contributes) part = shape->GetBounds();
    } else if (child->IsKindOf(GPathGraphic::kClassId)) {
      // A nested path without any bounds of its own answers false and is skipped like an empty
      // shape.
      contributes = static_cast<GPathGraphic*>(child)->CollectBounds(part);
    }
    if (!contributes) continue;
    // The first part replaces whatever the caller passed in. Uniting it with a zeroed rectangle
    // would stretch (20, 5, 30, 15) to (0, 0, 30, 15).
    bounds = found ? UniteRectangles(bounds, part) : part;
    found = true;
  }
  return found;
}

GRect GPathGraphic::GetBounds() {
  GRect bounds;
  return CollectBounds(bounds) ? bounds : GRect{};
}
