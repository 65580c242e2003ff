/*
 * Keeps tables in a fixed array of slots, where the present flag tells a cached empty table from a
 * slot never filled. Put takes a block's bytes over, Get lends them out again, and MergeFrom moves
 * them from one cache to another. A lent block stays good only while the bytes stay in a living
 * cache, so replacing a slot or destroying its cache ends it. saveGuts, restoreGuts and
 * binaryStoreSize share one layout and must change together.
 */
#include "fonts/tablecache.h"

#include <cstring>

#include "fonts/ttbytes.h"

PRN_REGISTER_CLASS(GTTTableCache);

namespace {
// The order must match GTTTableSlot; the empty last name is slot 25, for which TableSlotTag
// answers 0.
constexpr const char* kSlotNames[kSlotCount] = {
    "cmap", "head", "glyf", "loca", "maxp", "mort", "name", "OS/2", "post", "cvt ", "edt0", "edt1", "cryp",
    "fpgm", "gdir", "hdmx", "hhea", "hmtx", "vhea", "vmtx", "kern", "LTSH", "GSUB", "prep", "PCLT", ""};

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kSlotCount; }
}  // namespace

uint32_t TableSlotTag(int32_t slot) {
  if (!ValidSlot(slot) || kSlotNames[slot][0] == '\0') return 0;
  return LoadU32(reinterpret_cast<const uint8_t*>(kSlotNames[slot]));
}

const char* TableSlotName(int32_t slot) { return ValidSlot(slot) ? kSlotNames[slot] : ""; }

GTTTableCache::GTTTableCache() = default;

GTTTableCache::GTTTableCache(const GTTTableCache& other) : MPersistentComponent(other) {}

GTTTableCache::~GTTTableCache() = default;

void GTTTableCache::MergeFrom(GTTTableCache& other) {
  if (&other == this) return;
  for (int32_t i = 0; i < kSlotCount; ++i) {
    Slot& mine = slots_[i];
    Slot& theirs = other.slots_[i];
    // A present slot wins even when its table is empty.
    if (mine.present || !theirs.present) continue;
    mine = std::move(theirs);
    // Moving empties only the bytes pointer; present and length are plain values and would still
    // claim a table.
    theirs = Slot{};
  }
}

void GTTTableCache::Put(int32_t slot, std::unique_ptr<GDataBlock> block) {
  if (!ValidSlot(slot)) return;
  Slot fresh;
  fresh.present = true;
  if (block) {
    uint32_t length = block->Length();
    fresh.bytes.reset(block->Detach());
    fresh.length = fresh.bytes ? length : 0;
  }
  slots_[slot] = std::move(fresh);  // frees the bytes it replaces
  ++storedCount_;
}

std::unique_ptr<GDataBlock> GTTTableCache::Get(int32_t slot) const {
  if (!Has(slot)) return nullptr;
  const Slot& s = slots_[slot];
  if (s.length == 0) return GDataBlock::Empty();
  return GDataBlock::Borrowing(s.bytes.get(), s.length);
}

bool GTTTableCache::Has(int32_t slot) const { return ValidSlot(slot) && slots_[slot].present; }

uint32_t GTTTableCache::CachedLength(int32_t slot) const { return Has(slot) ? slots_[slot].length : 0; }

const uint8_t* GTTTableCache::CachedBytes(int32_t slot) const {
  return Has(slot) ? slots_[slot].bytes.get() : nullptr;
}

bool GTTTableCache::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->GetClassId() != GetClassId() || !MPersistentComponent::IsDeepEqual(other)) {
    return false;
  }
  auto* cache = static_cast<const GTTTableCache*>(other);
  // storedCount_ is left out: two caches with the same tables are equal however often they were
  // filled.
  for (int32_t i = 0; i < kSlotCount; ++i) {
    const Slot& a = slots_[i];
    const Slot& b = cache->slots_[i];
    if (a.present != b.present || a.length != b.length) return false;
    if (a.length != 0 && a.bytes != b.bytes && std::memcmp(a.bytes.get(), b.bytes.get(), a.length) != 0) {
      return false;
    }
  }
  return true;
}

uint32_t GTTTableCache::binaryStoreSize() const {
  // The 9 bytes are the version (4), the slot count (1) and storedCount_ (4); a slot takes 4 for
  // its flag and, when present, 4 more for the length plus the bytes.
  uint32_t size = MPersistentComponent::binaryStoreSize() + 9;
  for (const Slot& s : slots_) size += s.present ? 8 + s.length : 4;
  return size;
}

void GTTTableCache::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion << static_cast<unsigned char>(kSlotCount) << storedCount_;
  for (const Slot& s : slots_) {
    stream << int32_t{s.present ? 1 : 0};
    if (!s.present) continue;
    stream << s.length;
    if (s.length != 0) stream.put(s.bytes.get(), s.length);
  }
}

void GTTTableCache::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  unsigned char slotCount = 0;
  uint32_t storedCount = 0;
  stream >> slotCount >> storedCount;
  if (stream.fail()) return;
  if (slotCount > kSlotCount) {
    stream.setFail();
    return;
  }
  // Reached only once the header is accepted, so a bad version or slot count leaves the old tables
  // in place. A stored form with fewer slots leaves the remaining ones empty.
  for (Slot& s : slots_) s = Slot{};
  storedCount_ = storedCount;
  for (uint32_t i = 0; i < slotCount; ++i) {
    int32_t present = 0;
    stream >> present;
    if (stream.fail()) return;
    if (present != 1) continue;
    uint32_t length = 0;
    stream >> length;
    if (stream.fail()) return;
    Slot s;
    s.present = true;
    if (length != 0) {
      // Checked before the allocation, so a length the stream rejects never reserves memory.
      if (!stream.CheckCount(length, 1)) return;
      s.bytes = std::make_unique<uint8_t[]>(length);
      stream.get(s.bytes.get(), length);
      if (stream.fail()) return;
      s.length = length;
    }
    slots_[i] = std::move(s);
  }
}
