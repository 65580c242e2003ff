#include "settings/attribute.h"

#include "core/restorehead.h"

GAttribute::GAttribute() = default;

GAttribute::GAttribute(const int32_t& id) : MPersistentComponent(id) {}

GAttribute::~GAttribute() = default;

uint32_t GAttribute::binaryStoreSize() const { return MPersistentComponent::binaryStoreSize() + 8; }

namespace {

// Words written in a row. The file store's kinds keep values as they lie in
// memory: there they go into the sink's room in one step.
template <size_t N>
void PutWords(RWvostream& stream, const int32_t (&words)[N]) {
  if (stream.UsesFileRecords() && stream.good() && stream.sink().PutInRoom(words, sizeof words)) return;
  for (int32_t word : words) stream << word;
}

}  // namespace

void GAttribute::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  PutWords(stream, {kVersion, state_});
}

void GAttribute::restoreGuts(RWvistream& stream) {
  // Version and state with the component's head, in one read.
  int32_t values[2];
  if (RestoreComponentHead(*this, stream, values, 2) && HeadVersionIs(stream, values[0], kVersion))
    state_ = values[1];
}

bool GAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && other->GetId() == GetId();
}

void GAttribute::AssignFrom(GAttribute* other) {
  if (other == nullptr || other == this || !Differs(other)) return;
  AssignAttributePart(*other);
}

void GAttribute::AssignAttributePart(const GAttribute& other) {
  SetId(other.GetId());
  SetSerialNumber(other.GetSerialNumber());
  state_ = other.state_;
}

uint32_t GGraphicAttribute::binaryStoreSize() const { return GAttribute::binaryStoreSize() + 4; }

// The attribute's fields (GAttribute::saveGuts) and this level's in one step:
// every graphic state attribute of a spooled page passes here.
void GGraphicAttribute::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  PutWords(stream, {GAttribute::kVersion, GetState(), kVersion});
}

void GGraphicAttribute::restoreGuts(RWvistream& stream) { RestoreWith(stream, nullptr, 0); }

bool GGraphicAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && other->GetId() == GetId();
}

bool GGraphicAttribute::RestoreWith(RWvistream& stream, int32_t* tail, size_t count) {
  // This class's head: the attribute's version and state, then its own version.
  constexpr size_t kHead = 3;
  int32_t values[kMaxRestoredTail];
  if (count > kMaxRestoredGraphicTail) {
    stream.setFail();
    return false;
  }
  if (!RestoreComponentHead(*this, stream, values, kHead + count)) return false;
  if (!HeadVersionIs(stream, values[0], GAttribute::kVersion)) return false;
  SetState(values[1]);
  if (!HeadVersionIs(stream, values[2], kVersion)) return false;
  for (size_t i = 0; i < count; ++i) tail[i] = values[kHead + i];
  return true;
}
