#include "platform/classlib/rwcollectable.h"

#include <atomic>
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
// unloading images); lookups, which every object read makes, go through a
// table of atomics indexed by the class id's high and low byte and take no
// lock. The table and the removal count are constant-initialised globals, so
// a lookup reaches them without a guarded static or a call.
namespace {
struct FactorySlot {
  std::atomic<bool> present{false};
  std::atomic<RWCreator> creator{nullptr};
  std::atomic<const char*> name{nullptr};
};
struct FactoryPage {
  FactorySlot slots[256];
};
// Pages are never freed: lookups may be running.
constinit std::atomic<FactoryPage*> gFactoryPages[256] = {};
constinit std::atomic<uint32_t> gFactoryRemovals{0};

const FactorySlot* FindSlot(RWClassID id) {
  const FactoryPage* page = gFactoryPages[id >> 8].load(std::memory_order_acquire);
  if (page == nullptr) return nullptr;
  const FactorySlot& slot = page->slots[id & 0xFF];
  return slot.present.load(std::memory_order_acquire) ? &slot : nullptr;
}
}  // namespace

struct RWFactory::Impl {
  struct Entry {
    RWCreator creator;
    const char* name;
  };
  mutable std::mutex lock;
  std::map<RWClassID, Entry> entries;

  // Called with the lock held.
  static FactorySlot& SlotFor(RWClassID id) {
    FactoryPage* page = gFactoryPages[id >> 8].load(std::memory_order_relaxed);
    if (page == nullptr) {
      page = new FactoryPage;
      gFactoryPages[id >> 8].store(page, std::memory_order_release);
    }
    return page->slots[id & 0xFF];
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
  std::lock_guard guard(impl().lock);
  impl().entries[id] = Impl::Entry{creator, name};
  FactorySlot& slot = Impl::SlotFor(id);
  slot.name.store(name, std::memory_order_relaxed);
  slot.creator.store(creator, std::memory_order_relaxed);
  slot.present.store(true, std::memory_order_release);
}

void RWFactory::removeFunction(RWClassID id) {
  std::lock_guard guard(impl().lock);
  impl().entries.erase(id);
  Impl::SlotFor(id).present.store(false, std::memory_order_release);
  gFactoryRemovals.fetch_add(1, std::memory_order_acq_rel);
}

bool RWFactory::isRegistered(RWClassID id) const { return FindSlot(id) != nullptr; }

RWCollectable* RWFactory::create(RWClassID id) const {
  const FactorySlot* slot = FindSlot(id);
  if (slot == nullptr) return nullptr;
  RWCreator creator = slot->creator.load(std::memory_order_relaxed);
  return creator != nullptr ? creator() : nullptr;
}

const char* RWFactory::className(RWClassID id) const {
  const FactorySlot* slot = FindSlot(id);
  return slot == nullptr ? nullptr : slot->name.load(std::memory_order_relaxed);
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

uint32_t RWFactory::removals() const { return gFactoryRemovals.load(std::memory_order_acquire); }

RWClassRegistration::RWClassRegistration(RWCreator creator, RWClassID id, const char* name)
    : id_(id) {
  RWFactory::Instance().addFunction(creator, id, name);
}

RWClassRegistration::~RWClassRegistration() { RWFactory::Instance().removeFunction(id_); }

// The root is registered as the class library registers it.
static const RWClassRegistration rootRegistration(
    []() -> RWCollectable* { return new RWCollectable; }, kRWCollectableId, "RWCollectable");
