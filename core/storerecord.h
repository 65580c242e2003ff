// Records of the on-disk store: what a store remembers of each object it holds.
//
// A record names a stored object by class id, serial number and component id,
// and carries the store-local sequence number under which the object's block
// is bound in the store's B-tree. Keys come from the sequence number, not the
// serial number, because an object and its copies share a serial number and
// may well sit in one store together.
//
// A stored composite gets a record composite whose children are the records
// of its children; another store nested in a store gets a proxy that keeps a
// handle to it. Every search of a store runs through these records: the first
// record (in storing order, each tested before its children) whose own field
// matches acts, and proxies pass searches on to their nested store.
//
// Records are collectables with a reference count of their own, held through
// GRecordRef; they are not components. References move without touching the
// count. A page's index holds a record for each of its thousands of objects
// and is read back at every replay: records come from the small-block free
// lists, and a record composite keeps its few children in a plain vector
// (the store's top-level records are kept by GRecordIndex).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/component.h"
#include "core/smallblocks.h"

class MPersistentCompositeOnDiskImp;
class GRecordComposite;

inline constexpr RWClassID kRecordClassId = 783;
inline constexpr RWClassID kRecordProxyClassId = 784;
inline constexpr RWClassID kRecordCompositeClassId = 785;

// What a search looks for and what the matching record does.
struct GRecordSearch {
  enum class Match { kClassId, kId, kSerial };
  enum class Action { kTake, kPeek, kReplace };

  Action action = Action::kPeek;
  Match match = Match::kId;
  int32_t key = 0;
  // The object whose serial number is sought (kSerial), for nested stores.
  const MPersistentComponent* probe = nullptr;
  // The new object of a replace.
  MPersistentComponent* object = nullptr;
  // Result of a take or peek; 1 in `replaced` after a replace.
  GCountedPtr result;
  int replaced = 0;
};

class GRecord;

// Counted handle to a record.
class GRecordRef {
 public:
  GRecordRef() = default;
  explicit GRecordRef(GRecord* record);
  GRecordRef(const GRecordRef& other) : GRecordRef(other.record_) {}
  GRecordRef& operator=(const GRecordRef& other);
  // Moves hand the reference over without touching the count.
  GRecordRef(GRecordRef&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
  GRecordRef& operator=(GRecordRef&& other) noexcept;
  ~GRecordRef() { Drop(record_); }

  GRecord* Get() const { return record_; }
  GRecord* operator->() const { return record_; }
  GRecord& operator*() const { return *record_; }
  explicit operator bool() const { return record_ != nullptr; }
  void Reset(GRecord* record = nullptr);

 private:
  // Drops a reference; deletes the record when it was the last.
  static void Drop(GRecord* record);

  GRecord* record_ = nullptr;
};

class GRecord : public RWCollectable {
 public:
  static constexpr RWClassID kClassId = kRecordClassId;
  // Version 2 added the sequence number.
  static constexpr uint32_t kVersion = 2;

  // As for components: the size handed to delete is the object's own.
  static void* operator new(size_t size) { return GSmallBlocks::Allocate(size); }
  static void* operator new(size_t size, const std::nothrow_t&) noexcept { return GSmallBlocks::TryAllocate(size); }
  static void operator delete(void* block, size_t size) noexcept { GSmallBlocks::Free(block, size); }
  static void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }

  GRecord() = default;
  explicit GRecord(const MPersistentComponent& object);
  GRecord(const GRecord& other);
  GRecord& operator=(const GRecord&) = delete;
  ~GRecord() override;

  RWCollectable* newSpecies() const override { return new GRecord; }
  RWCollectable* copy() const override { return new GRecord(*this); }
  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using RWCollectable::restoreGuts;
  using RWCollectable::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // The record part as saveGuts writes it in a kind that keeps values as
  // they lie in memory: version, class id, serial number, id, sequence
  // number. A page's index holds hundreds of records: they go in and out
  // with one copy each instead of one per field.
  static constexpr size_t kFieldBytes = 18;
  void PutFields(uint8_t* bytes) const;
  // Takes the fields from such bytes; false (nothing taken) for another version.
  bool TakeFields(const uint8_t* bytes);
  bool ReaderHold() const override;
  bool ReaderDrop() const override;

  virtual GRecordComposite* AsComposite() { return nullptr; }
  virtual void AddChild(GRecord* record);
  void TakeByClassId(GCountedPtr& out, RWClassID id, MPersistentCompositeOnDiskImp& store);
  void TakeById(GCountedPtr& out, int32_t id, MPersistentCompositeOnDiskImp& store);
  void TakeEqual(GCountedPtr& out, const MPersistentComponent* object, MPersistentCompositeOnDiskImp& store);
  int ReplaceByClassId(RWClassID id, MPersistentComponent* object, MPersistentCompositeOnDiskImp& store);
  int ReplaceById(int32_t id, MPersistentComponent* object, MPersistentCompositeOnDiskImp& store);
  int ReplaceEqual(const MPersistentComponent* old, MPersistentComponent* object, MPersistentCompositeOnDiskImp& store);
  void PeekByClassId(GCountedPtr& out, RWClassID id, MPersistentCompositeOnDiskImp& store);
  void PeekById(GCountedPtr& out, int32_t id, MPersistentCompositeOnDiskImp& store);
  void PeekEqual(GCountedPtr& out, const MPersistentComponent* object, MPersistentCompositeOnDiskImp& store);
  virtual uint32_t CountObjects() const { return 1; }

  // How a search ended at this record.
  enum class Outcome {
    kNoMatch,   // nothing here or below
    kSelf,      // this record matched and acted; the holder removes or swaps it
    kBelow,     // something below matched and acted; nothing left to do
  };
  // Runs a search on this record (and, for composites and proxies, below it).
  // After a replace with kSelf, `replacement` is the new object's record.
  virtual Outcome Search(GRecordSearch& search, MPersistentCompositeOnDiskImp& store, GRecordRef& replacement);

  // The record's own field test.
  bool Matches(const GRecordSearch& search) const;
  // The B-tree key of the object's block: the sequence number in lowercase
  // hexadecimal without leading zeros.
  std::string GetKey() const;

  RWClassID GetClassId() const { return classId_; }
  int32_t GetSerialNumber() const { return serial_; }
  int32_t GetId() const { return id_; }
  uint32_t GetSequence() const { return sequence_; }
  void SetSequence(uint32_t sequence) { sequence_ = sequence; }
  int32_t GetReferenceCount() const { return count_.load(); }

 protected:
  // The own-match part of Search: acts on this record itself.
  Outcome ActOnSelf(GRecordSearch& search, MPersistentCompositeOnDiskImp& store, GRecordRef& replacement);

 private:
  friend class GRecordRef;

  mutable std::atomic<int32_t> count_{-1};
  RWClassID classId_ = 0;
  int32_t serial_ = 0;
  int32_t id_ = 0;
  uint32_t sequence_ = 0;
};

inline GRecordRef::GRecordRef(GRecord* record) : record_(record) {
  if (record_ != nullptr) record_->count_.fetch_add(1, std::memory_order_relaxed);
}

inline void GRecordRef::Drop(GRecord* record) {
  if (record == nullptr) return;
  // As for components: the only holder needs no atomic write.
  if (record->count_.load(std::memory_order_acquire) == 0 ||
      record->count_.fetch_sub(1, std::memory_order_acq_rel) == 0)
    delete record;
}

// A record of another store (or command composite on disk) kept in a store.
class GRecordProxy : public GRecord {
 public:
  static constexpr RWClassID kClassId = kRecordProxyClassId;
  static constexpr uint32_t kVersion = 1;

  GRecordProxy() = default;
  // Keeps a copy of the handle, which shares the nested store.
  explicit GRecordProxy(const MPersistentComponent& handle);
  GRecordProxy(const GRecordProxy& other);
  ~GRecordProxy() override;

  RWCollectable* newSpecies() const override { return new GRecordProxy; }
  RWCollectable* copy() const override { return new GRecordProxy(*this); }
  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using GRecord::restoreGuts;
  using GRecord::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  // A replace by object never reaches into the nested store: the handle's
  // replace by object is not one of the searches a proxy passes on, so a
  // proxy answers 0 to it even when its own serial number matches. No caller
  // nests stores and replaces by object.
  Outcome Search(GRecordSearch& search, MPersistentCompositeOnDiskImp& store, GRecordRef& replacement) override;

  MPersistentComponent* GetHandle() const { return handle_.Get(); }

 private:
  GCountedRef handle_;
};

// The record of a stored composite: its children's records in order.
class GRecordComposite : public GRecord {
 public:
  static constexpr RWClassID kClassId = kRecordCompositeClassId;
  static constexpr uint32_t kVersion = 1;

  GRecordComposite() = default;
  explicit GRecordComposite(const MPersistentComponent& object);
  // Shares the child records.
  GRecordComposite(const GRecordComposite& other);
  ~GRecordComposite() override;

  RWCollectable* newSpecies() const override { return new GRecordComposite; }
  RWCollectable* copy() const override { return new GRecordComposite(*this); }
  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using GRecord::restoreGuts;
  using GRecord::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  GRecordComposite* AsComposite() override { return this; }
  void AddChild(GRecord* record) override;
  uint32_t CountObjects() const override;
  Outcome Search(GRecordSearch& search, MPersistentCompositeOnDiskImp& store, GRecordRef& replacement) override;

  // Searches the children only (the store's index has no own fields to test).
  Outcome SearchChildren(GRecordSearch& search, MPersistentCompositeOnDiskImp& store);
  void ClearChildren();
  uint32_t CountChildren() const { return static_cast<uint32_t>(children_.size()); }
  GRecord* ChildAt(size_t index) const { return children_[index].Get(); }
  void RemoveChildAt(size_t index);
  void SetChildAt(size_t index, GRecord* record);
  void MoveFrom(GRecordComposite& other);

 private:
  std::vector<GRecordRef> children_;
};
