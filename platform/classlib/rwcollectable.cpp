#include "platform/classlib/rwcollectable.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/classlib/rwclasstable.h"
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

// Registrations change under the lock (static initialisation, loading and
// unloading images); lookups, which every object read makes, load one entry
// of a table indexed by the class id and take no lock. The table and the
// removal count are constant-initialised globals, so a lookup reaches them
// without a guarded static or a call.
constinit std::atomic<const RWClassEntry*> gRWClassTable[1 << 16] = {};

namespace {
constinit std::atomic<uint32_t> gFactoryRemovals{0};

RWCollectable* CreateNone() { return nullptr; }
}  // namespace

struct RWFactory::Impl {
  mutable std::mutex lock;
  // The registered classes, by id.
  std::map<RWClassID, const RWClassEntry*> entries;
  // Every table entry ever made, for the class id, never freed (a lookup may
  // hold one while it is replaced). A class registered again with the same
  // creator and name takes its old one; an image loaded again at another
  // address adds one entry a class.
  std::map<RWClassID, std::vector<std::unique_ptr<const RWClassEntry>>> made;

  // Called with the lock held.
  const RWClassEntry* EntryFor(RWClassID id, RWCreator creator, const char* name) {
    auto& list = made[id];
    for (const auto& entry : list)
      if (entry->creator == creator && entry->name == name) return entry.get();
    list.push_back(std::make_unique<const RWClassEntry>(RWClassEntry{creator, name}));
    return list.back().get();
  }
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
  if (creator == nullptr) creator = CreateNone;
  std::lock_guard guard(impl().lock);
  const RWClassEntry* entry = impl().EntryFor(id, creator, name);
  impl().entries[id] = entry;
  gRWClassTable[id].store(entry, std::memory_order_release);
}

void RWFactory::removeFunction(RWClassID id) {
  std::lock_guard guard(impl().lock);
  impl().entries.erase(id);
  gRWClassTable[id].store(nullptr, std::memory_order_release);
  gFactoryRemovals.fetch_add(1, std::memory_order_acq_rel);
}

bool RWFactory::isRegistered(RWClassID id) const { return RWFindClass(id) != nullptr; }

RWCollectable* RWFactory::create(RWClassID id) const {
  const RWClassEntry* entry = RWFindClass(id);
  return entry != nullptr ? entry->creator() : nullptr;
}

const char* RWFactory::className(RWClassID id) const {
  const RWClassEntry* entry = RWFindClass(id);
  return entry != nullptr ? entry->name : nullptr;
}

RWClassID RWFactory::classIdOf(const std::string& name) const {
  std::lock_guard guard(impl().lock);
  for (const auto& [id, entry] : impl().entries) {
    if (entry->name != nullptr && name == entry->name) return id;
  }
  return 0xFFFF;
}

size_t RWFactory::size() const {
  std::lock_guard guard(impl().lock);
  return impl().entries.size();
}

uint32_t RWFactory::removals() const { return gFactoryRemovals.load(std::memory_order_acquire); }

RWClassRegistration::RWClassRegistration(RWCreator creator, RWClassID id, const char* name)
    : id_(id) {
  RWFactory::Instance().addFunction(creator, id, name);
}

RWClassRegistration::~RWClassRegistration() { RWFactory::Instance().removeFunction(id_); }

// The root is registered as the class library registers it.
static const RWClassRegistration rootRegistration(
    []() -> RWCollectable* { return new RWCollectable; }, kRWCollectableId, "RWCollectable");
