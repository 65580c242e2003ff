/*
 * Manages the one counted attribute group a command carries, and stores and restores it with the
 * command. A group coming in, from a caller or from a stream, passes AcceptsGroup and then
 * AdoptGroup before group_ takes it, so a subclass refuses or prepares groups by overriding these
 * two. saveGuts, restoreGuts and binaryStoreSize follow one layout, the component part with the
 * version and then the group, and have to change together.
 */
#include "pipeline/command.h"

#include "core/restorehead.h"
#include "core/storedrow.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/restoredobject.h"
#include "platform/classlib/rwobjectwriter.h"
#include "settings/state.h"

GCommandCursor::~GCommandCursor() = default;

GCommand::GCommand(const int32_t& id) : MPersistentComponent(id) {}

GCommand::GCommand(GState* group, const int32_t& id) : MPersistentComponent(id), group_(group) {}

// The copy starts with a clear changed flag, while assignment takes the flag along.
GCommand::GCommand(const GCommand& other) : MPersistentComponent(other), group_(other.group_) {}

GCommand& GCommand::operator=(const GCommand& other) {
  if (this == &other) return *this;
  MPersistentComponent::operator=(other);
  group_ = other.group_;
  changed_ = other.changed_;
  return *this;
}

GCommand::~GCommand() = default;

GState* GCommand::GetAttributes() const { return static_cast<GState*>(group_.Get()); }

// The casts to GState in this class rest on this test, so an override must go on refusing null and
// other kinds.
bool GCommand::AcceptsGroup(const MPersistentComponent* group) const {
  return group != nullptr && group->IsKindOf(kStateClassId);
}

void GCommand::AdoptGroup(GState&) {}

void GCommand::SetAttributes(MPersistentComponent* group) {
  // Null does not clear the group; TakeAttributes does that.
  if (group == nullptr || group == group_.Get()) return;
  if (!AcceptsGroup(group)) {
    DeleteIfUnreferenced(group);
    return;
  }
  AdoptGroup(*static_cast<GState*>(group));
  group_ = group;
}

void GCommand::SetAttributes(const GCountedRef& group) {
  // A refused group is not disposed of here, because the caller's handle still holds it.
  if (group.Get() == nullptr || group.Get() == group_.Get() || !AcceptsGroup(group.Get())) return;
  AdoptGroup(*static_cast<GState*>(group.Get()));
  group_ = group;
}

GState* GCommand::TakeAttributes() {
  auto* group = static_cast<GState*>(group_.Get());
  group_.Reset();
  return group;
}

GCountedRef GCommand::GetAttributesRef() const { return group_; }

void GCommand::Detach() {}

GCommandCursor* GCommand::CreateCommandCursor() { return nullptr; }

uint32_t GCommand::binaryStoreSize() const {
  uint32_t size = MPersistentComponent::binaryStoreSize();
  // Both cases include 4 bytes for the version; the 10 leaves 6 for the null reference.
  return size + (group_.Get() != nullptr ? RWRecursiveStoreSize(group_.Get()) + 4 : 10);
}

void GCommand::saveGuts(RWvostream& stream) const {
  const MPersistentComponent* group = group_.Get();
  // A command without a group (a path's pieces, two for each stored path)
  // puts the null reference in its row.
  if (group == nullptr && RWWritingFileRecords(stream)) {
    PutComponentRow(stream, *this, kVersion, kFileStoreBackReference, uint32_t{0});
    return;
  }
  PutComponentRow(stream, *this, kVersion);
  RWWriteObject(stream, group);
}

void GCommand::restoreGuts(RWvistream& stream) {
  RWCollectable::restoreGuts(stream);
  // The component's head and the command's version in one read: every
  // command read back from a spool file passes here.
  int32_t version = 0;
  if (!RestoreComponentHead(*this, stream, &version, 1) || !HeadVersionIs(stream, version, kVersion)) return;
  // Drawing commands carry bundles, the others plain groups.
  auto* group = ReadKnownObject<GState, GGraphicBundle, GState>(stream);
  if (stream.fail()) return;
  if (group == nullptr) {
    group_.Release();
    return;
  }
  if (!AcceptsGroup(group)) {
    stream.setFail();
    // While an enclosing read is still running, the refused group is left alone.
    if (!RWReadInProgress(stream)) RWDisposeUnheld(group);
    return;
  }
  AdoptGroup(*group);
  group_ = group;
}

bool GCommand::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  auto* that = dynamic_cast<const GCommand*>(other);
  // The class itself is not compared, so a subclass that needs it equal tests it; the changed flag
  // does not count.
  if (that == nullptr || that->GetId() != GetId()) return false;
  const MPersistentComponent* mine = group_.Get();
  const MPersistentComponent* theirs = that->group_.Get();
  // Also true when neither command has a group.
  if (mine == theirs) return true;
  return mine != nullptr && theirs != nullptr && mine->isEqual(theirs);
}
