/*
 * Remembers what was read for one printer: pools, texts, numbers and a devmode, all valid for a
 * single key. Validate comes before any lookup, since it empties the cache when the key differs.
 * Trees and devmodes are copied on the way in and on the way out, so callers and cache never share
 * one. Running out of memory while keeping something is swallowed.
 */
#include "settings/printerdatacache.h"

#include <new>

#include "core/component.h"
#include "settings/devmode.h"

namespace {

void DisposeCacheTree(MPersistentComponent* tree) {
  if (tree != nullptr) DeleteIfUnreferenced(tree);
}

MPersistentComponent* CopyOf(const MPersistentComponent* tree) { return tree != nullptr ? tree->DeepCopy() : nullptr; }

}  // namespace

GPrinterDataCache::GPrinterDataCache() = default;
GPrinterDataCache::~GPrinterDataCache() = default;

namespace {

bool SameNumbers(const GPrinterDataCache::Key& a, const GPrinterDataCache::Key& b) {
  return a.store == b.store && a.model == b.model && a.modelRoot == b.modelRoot && a.handle == b.handle &&
         a.appFlags == b.appFlags && a.colourMode == b.colourMode;
}

}  // namespace

void GPrinterDataCache::Validate(const Key& key) {
  // The two strings are compared with the cache's own copies, the other fields by SameNumbers.
  if (key_ && SameNumbers(*key_, key) && key.printer == printer_ && key.driver == driver_) return;
  // Has to precede the assignments, because it also empties printer_ and driver_.
  Clear();
  printer_.assign(key.printer);
  driver_.assign(key.driver);
  key_ = key;
  key_->printer = printer_;
  key_->driver = driver_;
}

void GPrinterDataCache::Clear() {
  key_.reset();
  printer_.clear();
  driver_.clear();
  pools_.clear();
  forms_.reset();
  texts_.clear();
  numbers_.clear();
  devmode_.reset();
}

// Two kinds of nothing: no value means the pool was never kept, while a null inside the optional
// means it was kept as absent. A tree returned is a fresh copy for the caller to own.
std::optional<MPersistentComponent*> GPrinterDataCache::Pool(PoolKind kind, const std::string& name) const {
  const auto it = pools_.find(std::make_pair(kind, name));
  if (it == pools_.end()) return std::nullopt;
  return CopyOf(it->second.get());
}

// Keeping is never the caller's failure: a pool that cannot be copied or
// filed (out of memory) is read again next time, and the caller still owns
// what it read.
void GPrinterDataCache::KeepPool(PoolKind kind, const std::string& name, const MPersistentComponent* tree) {
  try {
    Tree copy(CopyOf(tree), DisposeCacheTree);
    // Filing a failed copy as null would make Pool report the pool as absent.
    if (tree != nullptr && copy == nullptr) return;
    pools_.insert_or_assign(std::make_pair(kind, name), std::move(copy));
  } catch (const std::bad_alloc&) {
  }
}

// The pointer is borrowed from the map: Clear, or Validate with another key, ends its life.
const std::u16string* GPrinterDataCache::Text(const std::string& name) const {
  const auto it = texts_.find(name);
  return it != texts_.end() ? &it->second : nullptr;
}

void GPrinterDataCache::KeepText(const std::string& name, const std::u16string& value) {
  try {
    texts_.insert_or_assign(name, value);
  } catch (const std::bad_alloc&) {
  }
}

// An empty optional tells a number never kept from a kept 0.
std::optional<uint32_t> GPrinterDataCache::Number(const std::string& name) const {
  const auto it = numbers_.find(name);
  if (it == numbers_.end()) return std::nullopt;
  return it->second;
}

void GPrinterDataCache::KeepNumber(const std::string& name, uint32_t value) {
  try {
    numbers_.insert_or_assign(name, value);
  } catch (const std::bad_alloc&) {
  }
}

GDevmode* GPrinterDataCache::NewPrinterDevmode() const { return devmode_ ? new GDevmode(*devmode_) : nullptr; }

void GPrinterDataCache::KeepPrinterDevmode(const GDevmode& devmode) {
  try {
    devmode_ = std::make_unique<GDevmode>(devmode);
  } catch (const std::bad_alloc&) {
    // The failed copy left the earlier devmode in place; dropping it makes NewPrinterDevmode
    // answer null, not outdated settings.
    devmode_.reset();
  }
}
