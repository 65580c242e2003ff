#include "settings/attribute.h"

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
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  int32_t state = 0;
  stream >> state;
  if (stream.good()) state_ = state;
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

void GGraphicAttribute::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail()) return;
  ReadVersion(stream, kVersion);
}

bool GGraphicAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && other->GetId() == GetId();
}
