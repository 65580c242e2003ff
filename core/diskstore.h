// The on-disk composite store: components kept in a file instead of memory,
// so that page filters can put whole documents aside and replay them later,
// reordered or several times.
//
// MPersistentCompositeOnDisk is the handle that users hold; handles that name
// the same file share one MPersistentCompositeOnDiskImp (core/diskstoreimp.h),
// the open file with its file manager, B-tree and index of records. The index
// is written to the file when the last handle lets go of the implementation,
// and read back when one opens it again. What the process knows of each
// store file, open or closed, is in its table of store files
// (core/storefiletable.h).
//
// Store files are spool files of the process that writes them:
//  - a name is accepted only directly inside the factory's temporary
//    directory, or inside a private directory (ours, mode 0700, not a link)
//    that sits directly in it, as the page filters make for each job;
//  - a fresh handle creates its file exclusively (mode 0600, never through an
//    existing name or link); other handles open only files that a store of
//    this process created;
//  - a file is deleted only when the last handle naming it has gone and one
//    of them carried the delete flag, and only when this process created it;
//  - a handle (or a command composite on disk) is restored only by the store
//    reading its own file: any other object stream that names one fails, so
//    no DEVMODE, pool or other outside stream can make the store open,
//    create or delete a path.
//
// The file is written through its page cache (RWFile): a stored object costs
// memory copies, and pages reach the file together when the cache's dirty
// pages pass their limit and when the last handle closes (a file the cache
// holds whole goes packed, RWFile::Form::kCompact). A write the system
// refuses sets the sticky error flag (later stores are refused, and the
// closing handle reports it); what was stored before stays readable.
//
// One process-wide lock (re-entrant, as nested stores call one another)
// guards the table of open stores and every operation on an implementation.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/component.h"
#include "core/diskstoreimp.h"
#include "core/storerecord.h"

struct StoreFileEntry;
struct StoreClassSets;

// What the store knows of a closed file of this process while no handle names
// it (MPersistentCompositeOnDisk::Park): a long spooled job keeps this for each
// waiting page in place of a live handle and the table's entry for its file.
// Whoever holds it must hand it back (the handle made from it) or drop it.
struct MParkedStoreFile {
  const StoreClassSets* classSets = nullptr;
  uint64_t closedSize = 0;
  uint32_t nextSequence = 0;
};

class MPersistentCompositeOnDisk : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(MPersistentCompositeOnDisk, MPersistentComponent, kCompositeOnDiskClassId)

 public:
  static constexpr uint32_t kVersion = 1;
  static constexpr int32_t kOpen = 1;
  static constexpr int32_t kClosed = 2;

  explicit MPersistentCompositeOnDisk(int32_t deleteFlag = 0);
  // Converts the name and opens the store, creating its file.
  MPersistentCompositeOnDisk(const std::u16string& fileName, int32_t deleteFlag, const int32_t& id);
  // Names the same file; a copy of an open handle is open on the same store.
  MPersistentCompositeOnDisk(const MPersistentCompositeOnDisk& other);
  // A closed handle on a parked file `name` (see Park), which the store takes
  // back; `parked` is left empty. Throws bad_alloc with `parked` untouched.
  MPersistentCompositeOnDisk(const std::string& name, MParkedStoreFile& parked, int32_t deleteFlag);
  MPersistentCompositeOnDisk& operator=(const MPersistentCompositeOnDisk& other);
  ~MPersistentCompositeOnDisk() override;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  // Only the store reading its own file restores a handle; any other stream fails.
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  void Open();
  void Close();
  // Lets go of the table's entry for the handle's file, keeping the file:
  // only for a closed, sound file of this process that no other handle
  // names. `parked` gets what the store knew of it; the handle names no file
  // afterwards. False, nothing changed, otherwise.
  bool Park(MParkedStoreFile& parked);
  // Deletes a parked file that nobody will reopen and forgets it; allocates
  // nothing (the name is no longer than one bound before).
  static void DropParked(std::string_view name, MParkedStoreFile& parked) noexcept;
  // Whether the parked file `name` is still ours, with the size it was
  // closed at, as far as its close knew (IsClosedSound for a file no handle
  // names).
  static bool IsParkedSound(const std::string& name, const MParkedStoreFile& parked);
  // Opens the handle when it is closed; the implementation stays valid while
  // the handle is open.
  MPersistentCompositeOnDiskImp* GetImp();
  // True when the handle is closed and the file, as its last close left it,
  // holds no object of class `id` at any depth: a search for one would find
  // nothing, so it need not open the file. False when that is not known.
  bool SurelyLacks(RWClassID id) const;
  // True when the handle is closed and, as far as the file's last close
  // knew, every object of class `id` in it is a plain top-level record (no
  // composite, nothing below one, no nested store): a walk would reach each
  // without reading anything else. *nextSequence is then the sequence
  // number the file's next record gets (those of its records are lower),
  // and *present, when given, whether the file holds any of them: both from
  // one look, so that they belong together.
  bool SurelyPlainAtTop(RWClassID id, uint32_t* nextSequence, bool* present = nullptr) const;
  // True when the handle is closed, its file's last close wrote everything,
  // nothing opened it since, and the file is still ours with the size that
  // close left: opening it would read back what was written.
  bool IsClosedSound() const;
  // The size the file's last close left on the disk; 0 when not known.
  uint64_t ClosedSize() const;
  // Whether the open store's file goes to the disk packed when it closes.
  void SetPacking(bool packing);
  std::string GetFileName() const;
  int32_t GetError();
  int32_t GetState() const { return state_; }
  int32_t GetDeleteFlag() const { return deleteFlag_; }

  // Objects enter only through Store (the plain Insert does nothing). Stored
  // objects are written at once: an object that nobody holds is freed
  // afterwards, a held one stays with its holders.
  void Store(MPersistentComponent* object) override;
  // Store, answering GetError afterwards.
  int32_t StoreReportingError(MPersistentComponent* object);
  void StoreAlternate(MPersistentComponent* object) override;
  void TakeEqual(GCountedPtr& out, const MPersistentComponent* object) override;
  void TakeById(GCountedPtr& out, const int32_t& id) override;
  void TakeByClassId(GCountedPtr& out, RWClassID id) override;
  int ReplaceStoredById(const int32_t& id, MPersistentComponent* object) override;
  int ReplaceStoredByClassId(RWClassID id, MPersistentComponent* object) override;
  void Clear() override;
  void FindHandleById(GCountedPtr& out, const int32_t& id) override { PeekById(out, id); }
  void FindHandleByClassId(GCountedPtr& out, RWClassID id) override { PeekByClassId(out, id); }
  void FindHandleEqual(GCountedPtr& out, const MPersistentComponent* node) override { PeekEqual(out, node); }
  int IsComposite() const override { return 1; }
  uint32_t Count() const override;
  uint32_t CountNodes() const override { return Count(); }
  // An iterator over the stored top-level objects (MPersistentCompositeOnDiskIterator).
  MComponentIterator* CreateIterator() override;

  void PeekById(GCountedPtr& out, int32_t id);
  void PeekByClassId(GCountedPtr& out, RWClassID id);
  void PeekEqual(GCountedPtr& out, const MPersistentComponent* object);
  int ReplaceEqual(const MPersistentComponent* old, MPersistentComponent* object);

  // True while the store reads its own file into `stream`.
  static bool IsStoreStream(const RWvistream& stream);
  // Whether `name` may name a store file: a plain file name directly inside
  // the factory's temporary directory or a private directory in it.
  static bool IsStoreFileName(const std::string& name);

 private:
  friend class MPersistentCompositeOnDiskIterator;

  // Binds the handle to the table entry of its file (none for no name).
  void Bind(const std::string& name);
  void Bind(StoreFileEntry* file);
  void Unbind();

  // The table entry of the file the handle names, which holds its name:
  // pages of a long job keep no copy of their paths.
  StoreFileEntry* file_ = nullptr;
  int32_t state_ = kClosed;
  MPersistentCompositeOnDiskImp* imp_ = nullptr;  // one reference while open
  int32_t deleteFlag_ = 0;
  int32_t lastError_ = 0;
  // Set for handles made with a name by the caller: only they may create a file.
  bool mayCreate_ = false;
};

// Walks the stored top-level objects in storing order, yielding a new copy
// of each; the current object can be taken out or replaced in place.
class MPersistentCompositeOnDiskIterator : public MComponentIterator {
 public:
  explicit MPersistentCompositeOnDiskIterator(MPersistentCompositeOnDisk& store);
  ~MPersistentCompositeOnDiskIterator() override;
  MPersistentCompositeOnDiskIterator(const MPersistentCompositeOnDiskIterator&) = delete;
  MPersistentCompositeOnDiskIterator& operator=(const MPersistentCompositeOnDiskIterator&) = delete;

  bool Advance() override;
  MPersistentComponent* Current() const override { return current_.Get(); }
  // What AdvanceWhile does with a record it reaches.
  enum class Step {
    kPass,    // passes it unread
    kLoad,    // stops there and reads its object
    kBefore,  // stops just before it: the next advance reaches it again
  };
  // Moves on with one look at the store: `step` is asked about each record
  // reached until it answers other than kPass. It runs under
  // the store lock, so it may wait for nothing that a thread waiting for the
  // store could hold. After kLoad, Current() holds the object (null when it
  // cannot be read) and *nextLeaf, when given, is the class of the next
  // record if that is one block, else 0. False at the end.
  template <typename StepFunction>
  bool AdvanceWhile(StepFunction&& step, RWClassID* nextLeaf = nullptr);
  // The record of the present place (null before the first and at the end).
  const GRecord* CurrentRecord() const;
  // Whether the object of `record`, or one below it, may be of one of the
  // classes `ids` (a nested store may hold anything); the caller reached the
  // record under the store lock (in AdvanceWhile).
  static bool MayHold(const GRecord& record, std::span<const RWClassID> ids);
  // The sequence numbers of the top-level records, in storing order.
  void TopLevelSequences(std::vector<uint32_t>& out) const;
  // Takes the current object out of the store.
  void TakeCurrent(GCountedPtr& out);
  // Replaces the current object in the store, keeping its place; the
  // replacement becomes current. 1 on success.
  int ReplaceCurrent(MPersistentComponent* object);

 private:
  MPersistentCompositeOnDiskImp* imp_ = nullptr;  // one reference
  size_t position_ = static_cast<size_t>(-1);
  GCountedPtr current_;
};

template <typename StepFunction>
bool MPersistentCompositeOnDiskIterator::AdvanceWhile(StepFunction&& step, RWClassID* nextLeaf) {
  current_.Release();
  if (imp_ == nullptr) return false;
  std::lock_guard lock(StoreLock());
  for (;;) {
    const size_t count = imp_->TopLevelCount();
    if (position_ == static_cast<size_t>(-1) || position_ < count) ++position_;
    if (position_ >= count) {
      position_ = count;
      return false;
    }
    switch (step(static_cast<const GRecord*>(imp_->TopLevelRecord(position_)))) {
      case Step::kPass:
        continue;
      case Step::kBefore:
        --position_;  // before the first record: the start again
        return true;
      case Step::kLoad:
        break;
    }
    imp_->PeekAtLocked(position_, current_);
    if (nextLeaf != nullptr) {
      const GRecord* next = position_ + 1 < imp_->TopLevelCount() ? imp_->TopLevelRecord(position_ + 1) : nullptr;
      *nextLeaf = next != nullptr && next->isA() == GRecord::kClassId ? next->GetClassId() : 0;
    }
    return true;
  }
}
