#include "core/configuration.h"

#include <memory>

#include <cassert>

PRN_REGISTER_CLASS(GConfiguration);

GConfiguration::GConfiguration(const int32_t& id) : MPersistentComposite(id) {}

uint32_t GConfiguration::binaryStoreSize() const { return MPersistentComposite::binaryStoreSize() + 4; }

void GConfiguration::saveGuts(RWvostream& stream) const {
  MPersistentComposite::saveGuts(stream);
  stream << uint32_t{kVersion};
}

void GConfiguration::restoreGuts(RWvistream& stream) {
  MPersistentComposite::restoreGuts(stream);
  if (stream.fail()) return;
  // Read and not checked: nothing of the configuration's own follows it.
  uint32_t version = 0;
  stream >> version;
}

MPersistentComponent* GConfiguration::DeepCopy() const {
  // Copies every child as it is, without the duplicate rule of Insert.
  // Owned here until complete: memory running out part way leaks nothing.
  auto copy = std::make_unique<GConfiguration>(GetId());
  for (const GCountedPtr& child : Children()) copy->AppendChild(child->DeepCopy());
  return copy.release();
}

void GConfiguration::Insert(MPersistentComponent* child) {
  if (child == nullptr) return;
  if (child->isA() != kClassId) {
    for (const GCountedPtr& present : Children()) {
      if (child->IsDeepEqual(present.Get())) {
        // Dropping a duplicate that someone else holds would free it under
        // them: only fresh objects may be handed in.
        assert(child->GetReferenceCount() == -1 && "GConfiguration::Insert takes fresh objects only");
        DeleteIfUnreferenced(child);
        return;
      }
    }
  }
  MPersistentComposite::Insert(child);
}
