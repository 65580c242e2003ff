/*
 * Keeps device fonts in per-owner lists and records in one shared registry which owner holds which
 * index of which font key. A list stores the font itself under font key plus index, while the
 * registry keeps a row of flags per font key and owner; adding, taking and removing update both.
 * The registry is created on first use and destroyed through the exit list. List methods let go of
 * their own semaphore before they call the registry, whereas the registry calls owners with its
 * lock held, so taking the registry lock under a list semaphore risks a deadlock.
 */
#include "winnt/ntfntmtr.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/osfactry.h"
#include "winnt/kmruntime.h"
#include "winnt/semaphorelocknt.h"

namespace {

constexpr const char* kSourceFile = ".\\winnt\\ntfntmtr";

bool ValidIndex(int32_t index) { return index >= 0 && index < kFontsPerEngineFont; }

class ListHold {
 public:
  explicit ListHold(HSEMAPHORE semaphore) : semaphore_(semaphore) { EngAcquireSemaphore(semaphore_); }
  ~ListHold() { EngReleaseSemaphore(semaphore_); }
  ListHold(const ListHold&) = delete;
  ListHold& operator=(const ListHold&) = delete;

 private:
  HSEMAPHORE semaphore_;
};

std::mutex gInstanceMutex;
std::atomic<GFontStateRegistryNT*> gInstance{nullptr};

}  // namespace

GDeviceFontObject::~GDeviceFontObject() = default;
GFontListOwner::~GFontListOwner() = default;

// ---- GFontRegistry ----------------------------------------------------------------------

GFontRegistry::GFontRegistry(GFontListOwner* owner) : owner_(owner), lock_(EngCreateSemaphore()) {}

GFontRegistry::~GFontRegistry() { EngDeleteSemaphore(lock_); }

int32_t GFontRegistry::Count() const {
  ListHold hold(lock_);
  size_t count = 0;
  for (const auto& bucket : buckets_) count += bucket.size();
  return static_cast<int32_t>(count);
}

// Answers the font that was stored under the key, or null when the key is new. Handing the old one
// back lets the caller drop it after the list semaphore is released.
GDeviceFontHandle GFontRegistry::Store(uint32_t key, GDeviceFontHandle font) {
  ListHold hold(lock_);
  auto& bucket = buckets_[FontBucketOf(key)];
  for (Entry& entry : bucket) {
    if (entry.key == key) {
      std::swap(entry.font, font);  // the new one is held before the old one goes
      return font;
    }
  }
  bucket.push_back(Entry{key, std::move(font)});
  return nullptr;
}

GDeviceFontHandle GFontRegistry::Find(uint32_t key) const {
  ListHold hold(lock_);
  for (const Entry& entry : buckets_[FontBucketOf(key)]) {
    if (entry.key == key) return entry.font;
  }
  return nullptr;
}

// Moves the handle out and erases its entry, so the list no longer keeps the font alive; null when
// the key is not stored.
GDeviceFontHandle GFontRegistry::Extract(uint32_t key) {
  ListHold hold(lock_);
  auto& bucket = buckets_[FontBucketOf(key)];
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    if (it->key == key) {
      GDeviceFontHandle font = std::move(it->font);
      bucket.erase(it);
      return font;
    }
  }
  return nullptr;
}

void GFontRegistry::ReleaseAll() noexcept {
  // Swapping the buckets out moves no entry: teardown allocates nothing, so it
  // also runs when memory is exhausted.
  std::vector<Entry> taken[kFontBuckets];
  {
    ListHold hold(lock_);
    for (int32_t i = 0; i < kFontBuckets; ++i) taken[i].swap(buckets_[i]);
  }
}  // the fonts go here, outside the lock

// ---- GFontListNT ------------------------------------------------------------------------

GFontListNT::GFontListNT(GFontListOwner* owner) : GFontRegistry(owner) { GFontStateRegistryNT::Instance(); }

GFontListNT::~GFontListNT() {
  // Existing rather than Instance: a list that outlives the registry must not create a new one
  // during teardown. The owner goes first, so a later RemoveFont in the registry no longer reaches
  // it.
  if (GFontStateRegistryNT* registry = GFontStateRegistryNT::Existing()) registry->RemoveOwner(Owner());
  // Empties the buckets while the semaphore still exists; the base destructor deletes it.
  ReleaseAll();
}

// The object key is the sum of font key and index, so key 0x100 with index 2 is stored under
// 0x102. Font keys closer together than kFontsPerEngineFont would therefore share object keys. An
// invalid index or a null font changes nothing.
void GFontListNT::Add(uint32_t fontKey, GDeviceFontHandle font, int32_t index) {
  if (!ValidIndex(index) || font == nullptr) return;
  font->SetFontNumber(0);
  GDeviceFontHandle replaced = Store(fontKey + static_cast<uint32_t>(index), std::move(font));
  replaced.reset();
  // Set after the font is stored, so a flag seen by Get on another thread already has its font
  // behind it.
  GFontStateRegistryNT::Instance()->Set(fontKey, index, Owner());
}

// The flag and the font are looked up under different locks. If the font is removed between the
// two steps, Find answers null, so callers must test the result even after Contains.
GDeviceFontHandle GFontListNT::Get(uint32_t fontKey, int32_t index) const {
  if (!ValidIndex(index) || !GFontStateRegistryNT::Instance()->IsSet(fontKey, index, Owner())) return nullptr;
  return Find(fontKey + static_cast<uint32_t>(index));
}

int32_t GFontListNT::Contains(uint32_t fontKey, int32_t index) const { return Get(fontKey, index) != nullptr; }

// Answers 1 only when a font was stored, but clears the flag in either case.
int32_t GFontListNT::Remove(uint32_t fontKey, int32_t index) {
  if (!ValidIndex(index)) return 0;
  int32_t removed = RemoveStored(fontKey + static_cast<uint32_t>(index));
  GFontStateRegistryNT::Instance()->Clear(fontKey, index, Owner());
  return removed;
}

// Unlike Remove, leaves the font attached to its engine font, because TransferTo puts it into
// another list.
GDeviceFontHandle GFontListNT::Take(uint32_t fontKey, int32_t index) {
  if (!ValidIndex(index)) return nullptr;
  GDeviceFontHandle font = Extract(fontKey + static_cast<uint32_t>(index));
  GFontStateRegistryNT::Instance()->Clear(fontKey, index, Owner());
  return font;
}

int32_t GFontListNT::RemoveStored(uint32_t objectKey) {
  GDeviceFontHandle font = Extract(objectKey);
  if (font == nullptr) return 0;
  // Other holders of the handle may keep the font alive after this, so it is detached from its
  // engine font explicitly.
  font->SetEngineFont(nullptr);
  return 1;
}

void GFontListNT::ClearAll() {
  ReleaseAll();
  if (GFontStateRegistryNT* registry = GFontStateRegistryNT::Existing()) registry->RemoveOwner(Owner());
}

// Moves over the fonts the other list lacks and drops the rest. If this list holds indexes 0 and 1
// of a key and the other holds index 1, index 0 moves, and the other keeps its own font for index
// 1.
void GFontListNT::TransferTo(GFontListNT* other) {
  if (other == nullptr || other == this) return;
  GFontStateRegistryNT* registry = GFontStateRegistryNT::Instance();
  GFontStateRegistryNT::PairList pairs;
  // The pairs are collected first because Take and Add below change the flags this call walks.
  registry->ListMissing(Owner(), other->Owner(), &pairs);
  for (const auto& [fontKey, index] : pairs) {
    GDeviceFontHandle font = Take(fontKey, index);
    if (font != nullptr) other->Add(fontKey, std::move(font), index);
  }
  ReleaseAll();  // the fonts the other list holds already
  registry->RemoveOwner(Owner());
  ClearAll();
}

// ---- GFontStateRegistryNT ---------------------------------------------------------------

GFontStateRegistryNT* GFontStateRegistryNT::Instance() {
  GFontStateRegistryNT* instance = gInstance.load();
  if (instance != nullptr) return instance;
  std::lock_guard<std::mutex> guard(gInstanceMutex);
  // Read again under the mutex: another thread may have created the registry since the first look.
  instance = gInstance.load();
  if (instance == nullptr) {
    instance = new GFontStateRegistryNT;
    gInstance.store(instance);
    // Called with gInstanceMutex held, which Destroy takes as well. The two cannot block each
    // other, since RunExitList calls exit functions with the exit semaphore released.
    DriverAtExit(Destroy);
  }
  return instance;
}

GFontStateRegistryNT* GFontStateRegistryNT::Existing() { return gInstance.load(); }

void GFontStateRegistryNT::Destroy() {
  std::lock_guard<std::mutex> guard(gInstanceMutex);
  // The pointer is cleared before the destructor runs, so Existing already answers null by then.
  delete gInstance.exchange(nullptr);
}

GFontStateRegistryNT::GFontStateRegistryNT() {
  if (GOSFactory* factory = GetOSFactory()) {
    factory->CreateLockOnce(&lock_);
  } else {
    lock_ = new GSemaphoreLockNT(EngCreateSemaphore());
  }
}

GFontStateRegistryNT::~GFontStateRegistryNT() {
  {
    // The inner scope releases the lock before it is deleted below.
    GLockHolder hold(lock_, kSourceFile, 1068, 1079);
    for (auto& bucket : buckets_) bucket.clear();
    count_ = 0;
  }
  delete lock_;
}

// Call with lock_ held, and use the pointer only until the bucket changes.
GFontStateRegistryNT::StateEntry* GFontStateRegistryNT::FindKey(uint32_t key) {
  for (StateEntry& entry : buckets_[FontBucketOf(key)]) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// Accepts a null entry, so the result of FindKey can be passed straight in.
GFontStateRegistryNT::OwnerEntry* GFontStateRegistryNT::FindOwner(StateEntry* entry, GFontListOwner* owner) {
  if (entry == nullptr) return nullptr;
  for (OwnerEntry& candidate : entry->owners) {
    if (candidate.owner == owner) return &candidate;
  }
  return nullptr;
}

int32_t GFontStateRegistryNT::RemoveFont(uint32_t fontKey) {
  GLockHolder hold(lock_, kSourceFile, 632, 656);
  auto& bucket = buckets_[FontBucketOf(fontKey)];
  auto it = std::find_if(bucket.begin(), bucket.end(), [&](const StateEntry& e) { return e.key == fontKey; });
  if (it == bucket.end()) return 0;
  // The entry is taken out of the bucket before any owner is called. The loop then walks a local
  // copy, and an owner that calls back into Clear for this key finds nothing to change.
  StateEntry entry = std::move(*it);
  bucket.erase(it);
  --count_;
  for (OwnerEntry& owner : entry.owners) {
    for (int32_t index = 0; index < kFontsPerEngineFont; ++index) {
      if (owner.flags[index] != 1) continue;
      owner.owner->RemoveFont(fontKey, index);
      owner.flags[index] = 0;
    }
  }
  return 1;
}

// Font keys left without owners stay in their buckets and still count in KeyCount; RemoveFont is
// what erases a key.
void GFontStateRegistryNT::RemoveOwner(GFontListOwner* owner) {
  GLockHolder hold(lock_, kSourceFile, 687, 691);
  for (auto& bucket : buckets_) {
    for (StateEntry& entry : bucket) {
      std::erase_if(entry.owners, [&](const OwnerEntry& e) { return e.owner == owner; });
    }
  }
}

int32_t GFontStateRegistryNT::IsSet(uint32_t fontKey, int32_t index, GFontListOwner* owner) {
  if (!ValidIndex(index)) return 0;
  GLockHolder hold(lock_, kSourceFile, 722, 733);
  OwnerEntry* entry = FindOwner(FindKey(fontKey), owner);
  return entry != nullptr && entry->flags[index] == 1 ? 1 : 0;
}

void GFontStateRegistryNT::ListMissing(GFontListOwner* a, GFontListOwner* b, PairList* pairs) {
  GLockHolder hold(lock_, kSourceFile, 806, 810);
  for (auto& bucket : buckets_) {
    for (StateEntry& entry : bucket) {
      OwnerEntry* first = FindOwner(&entry, a);
      if (first == nullptr) continue;
      OwnerEntry* second = FindOwner(&entry, b);
      for (int32_t index = 0; index < kFontsPerEngineFont; ++index) {
        // An owner without a record for the key counts as holding none of its indexes.
        if (first->flags[index] == 1 && (second == nullptr || second->flags[index] != 1)) {
          pairs->emplace_back(entry.key, index);
        }
      }
    }
  }
}

// Creates the key and owner records as needed, with the other flags clear; setting a flag twice
// has no further effect.
void GFontStateRegistryNT::Set(uint32_t fontKey, int32_t index, GFontListOwner* owner) {
  if (!ValidIndex(index)) return;
  GLockHolder hold(lock_, kSourceFile, 841, 870);
  StateEntry* entry = FindKey(fontKey);
  if (entry == nullptr) {
    entry = &buckets_[FontBucketOf(fontKey)].emplace_back(StateEntry{fontKey, {}});
    ++count_;
  }
  OwnerEntry* ownerEntry = FindOwner(entry, owner);
  if (ownerEntry == nullptr) ownerEntry = &entry->owners.emplace_back(OwnerEntry{owner, {}});
  ownerEntry->flags[index] = 1;
}

// Answers 1 when the owner has a record for the key, even if this flag was already clear. The
// record itself stays.
int32_t GFontStateRegistryNT::Clear(uint32_t fontKey, int32_t index, GFontListOwner* owner) {
  if (!ValidIndex(index)) return 0;
  GLockHolder hold(lock_, kSourceFile, 901, 916);
  OwnerEntry* entry = FindOwner(FindKey(fontKey), owner);
  if (entry == nullptr) return 0;
  entry->flags[index] = 0;
  return 1;
}

int32_t GFontStateRegistryNT::KeyCount() {
  GLockHolder hold(lock_, kSourceFile, 0, 0);
  return count_;
}
