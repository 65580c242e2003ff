// GTTTableCache: whole TrueType tables kept per reader, by fixed slot.
//
// Slots rather than tags keep lookups to one indexing and give the stored
// form a fixed shape. A slot, once filled, is authoritative for its table: it
// is the whole table, so readers never fetch it again and never replace bytes
// that a caller may still be borrowing. Put frees what it replaces (the one
// case is an empty table stored before the bytes were known).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/component.h"
#include "fonts/datablock.h"

// Table slots of the reader's cache.
enum GTTTableSlot : int32_t {
  kSlotCmap = 0,
  kSlotHead = 1,
  kSlotGlyf = 2,
  kSlotLoca = 3,
  kSlotMaxp = 4,
  kSlotMort = 5,
  kSlotName = 6,
  kSlotOS2 = 7,
  kSlotPost = 8,
  kSlotCvt = 9,
  kSlotEdt0 = 10,
  kSlotEdt1 = 11,
  kSlotCryp = 12,
  kSlotFpgm = 13,
  kSlotGdir = 14,
  kSlotHdmx = 15,
  kSlotHhea = 16,
  kSlotHmtx = 17,
  kSlotVhea = 18,
  kSlotVmtx = 19,
  kSlotKern = 20,
  kSlotLTSH = 21,
  kSlotGSUB = 22,
  kSlotPrep = 23,
  kSlotPCLT = 24,
  kSlotCount = 26,  // slot 25 has no tag and stays empty
};

// The tag of a slot in file order, or 0 for a slot without a tag.
uint32_t TableSlotTag(int32_t slot);
// The four characters of a slot's tag ("" for a slot without one).
const char* TableSlotName(int32_t slot);

class GTTTableCache : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GTTTableCache, MPersistentComponent, 872)

 public:
  static constexpr int32_t kVersion = 1;

  GTTTableCache();
  // The copy holds the component part only and starts with no tables.
  GTTTableCache(const GTTTableCache& other);
  GTTTableCache& operator=(const GTTTableCache&) = delete;
  ~GTTTableCache() override;

  // Moves every table that other holds and this cache lacks.
  virtual void MergeFrom(GTTTableCache& other);

  // Stores the block's bytes in the slot (replacing and freeing what it held)
  // and counts one store. A slot out of range stores nothing.
  void Put(int32_t slot, std::unique_ptr<GDataBlock> block);
  // A block borrowing the cached bytes (empty for a cached empty table), or
  // null when the slot holds nothing.
  std::unique_ptr<GDataBlock> Get(int32_t slot) const;
  bool Has(int32_t slot) const;
  // The cached length (0 for an absent slot).
  uint32_t CachedLength(int32_t slot) const;
  // The cached bytes themselves (null for an absent or empty slot).
  const uint8_t* CachedBytes(int32_t slot) const;
  // The number of store operations so far; it only grows.
  uint32_t StoredCount() const { return storedCount_; }

  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;

 private:
  struct Slot {
    bool present = false;
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> bytes;
  };

  uint32_t storedCount_ = 0;
  std::array<Slot, kSlotCount> slots_;
};
