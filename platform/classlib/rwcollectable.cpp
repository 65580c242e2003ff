#include "platform/classlib/rwcollectable.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwstream.h"

RWCollectable* RWCollectable::newSpecies() const { return new RWCollectable; }
RWCollectable* RWCollectable::copy() const { return new RWCollectable(*this); }
RWClassID RWCollectable::isA() const { return kRWCollectableId; }
uint32_t RWCollectable::binaryStoreSize() const { return 0; }

int RWCollectable::compareTo(const RWCollectable* other) const {
  auto self = reinterpret_cast<uintptr_t>(this);
  auto that = reinterpret_cast<uintptr_t>(other);
  return self == that ? 0 : (self < that ? -1 : 1);
}

unsigned RWCollectable::hash() const {
  auto address = reinterpret_cast<uintptr_t>(this);
  return static_cast<unsigned>(address ^ (address >> 3));
}

bool RWCollectable::isEqual(const RWCollectable* other) const { return this == other; }
void RWCollectable::restoreGuts(RWvistream&) {}
// The file forms go through the file store's stream adapters, so every class
// writes its fields once.
void RWCollectable::restoreGuts(RWFile& file) {
  RWFileIStream stream(file);
  restoreGuts(stream);
}
void RWCollectable::saveGuts(RWvostream&) const {}
void RWCollectable::saveGuts(RWFile& file) const {
  RWFileOStream stream(file);
  saveGuts(stream);
}

const RWCollectable* RWCollectable::Nil() {
  static const RWCollectable nil;
  return &nil;
}

struct RWFactory::Impl {
  struct Entry {
    RWCreator creator;
    const char* name;
  };
  mutable std::mutex lock;
  std::map<RWClassID, Entry> entries;
};

RWFactory& RWFactory::Instance() {
  static RWFactory factory;
  return factory;
}

RWFactory::Impl& RWFactory::impl() const {
  // Never destroyed: registrations of other images may outlive this one's statics.
  static Impl* impl = new Impl;
  return *impl;
}

void RWFactory::addFunction(RWCreator creator, RWClassID id, const char* name) {
  std::lock_guard guard(impl().lock);
  impl().entries[id] = Impl::Entry{creator, name};
}

void RWFactory::removeFunction(RWClassID id) {
  std::lock_guard guard(impl().lock);
  impl().entries.erase(id);
}

bool RWFactory::isRegistered(RWClassID id) const {
  std::lock_guard guard(impl().lock);
  return impl().entries.count(id) != 0;
}

RWCollectable* RWFactory::create(RWClassID id) const {
  RWCreator creator = nullptr;
  {
    std::lock_guard guard(impl().lock);
    auto found = impl().entries.find(id);
    if (found == impl().entries.end()) return nullptr;
    creator = found->second.creator;
  }
  return creator != nullptr ? creator() : nullptr;
}

const char* RWFactory::className(RWClassID id) const {
  std::lock_guard guard(impl().lock);
  auto found = impl().entries.find(id);
  return found == impl().entries.end() ? nullptr : found->second.name;
}

RWClassID RWFactory::classIdOf(const std::string& name) const {
  std::lock_guard guard(impl().lock);
  for (const auto& [id, entry] : impl().entries) {
    if (entry.name != nullptr && name == entry.name) return id;
  }
  return 0xFFFF;
}

size_t RWFactory::size() const {
  std::lock_guard guard(impl().lock);
  return impl().entries.size();
}

RWClassRegistration::RWClassRegistration(RWCreator creator, RWClassID id, const char* name)
    : id_(id) {
  RWFactory::Instance().addFunction(creator, id, name);
}

RWClassRegistration::~RWClassRegistration() { RWFactory::Instance().removeFunction(id_); }

// The root is registered as the class library registers it.
static const RWClassRegistration rootRegistration(
    []() -> RWCollectable* { return new RWCollectable; }, kRWCollectableId, "RWCollectable");
