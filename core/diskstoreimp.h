// The implementation behind the on-disk store's handles (core/diskstore.h):
// the open store file with its file manager, B-tree and index of records.
// Each stored object is written to a block of its own (core/storeblocks.h),
// bound in the B-tree under its record's key; the index of records is
// written to the file (key "IndexOfRecords") when the file closes, and read
// back when it opens again. A store whose records did not change since it
// was opened keeps the index it read and closes without writing.
//
// diskstoreimp.cpp opens, closes and writes; diskstoreread.cpp reads,
// searches and reaches the top-level records.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/component.h"
#include "core/recordindex.h"
#include "core/storerecord.h"

class RWFile;
class GFileManager;
class GDiskBTree;
class GStoreBlockBuffer;
struct StoreClassSets;

inline constexpr RWClassID kCompositeOnDiskClassId = 781;
inline constexpr RWClassID kCompositeOnDiskImpClassId = 782;
inline constexpr RWClassID kCommandCompositeOnDiskClassId = 606;
inline constexpr RWClassID kPageEndClassId = 710;

// Classes that a store keeps as a nested store (a proxy record).
bool IsNestedStoreClass(RWClassID id);

// The store lock; re-entrant on the thread that holds it.
std::recursive_mutex& StoreLock();

class MPersistentCompositeOnDiskImp : public MPersistentComponent {
 public:
  static constexpr RWClassID kClassId = kCompositeOnDiskImpClassId;
  static constexpr uint32_t kVersion = 1;
  static constexpr uint32_t kMaxTopLevelRecords = 0x3FFFFFEF;
  // Composites nested deeper than this could not be read back.
  static constexpr int kMaxStoredNesting = 150;
  static constexpr const char* kIndexKey = "IndexOfRecords";

  // kRefused: a name that may not be a store file; the store fails at once.
  enum class OpenMode { kCreate, kExisting, kRefused };

  // No file (the class factory's object).
  MPersistentCompositeOnDiskImp();
  MPersistentCompositeOnDiskImp(const std::string& fileName, const int32_t& id);
  // A copy holds no file: only one implementation may own a store file.
  MPersistentCompositeOnDiskImp(const MPersistentCompositeOnDiskImp& other);
  MPersistentCompositeOnDiskImp& operator=(const MPersistentCompositeOnDiskImp&) = delete;
  // Writes the index and closes the file.
  ~MPersistentCompositeOnDiskImp() override;

  RWCollectable* newSpecies() const override { return new MPersistentCompositeOnDiskImp; }
  RWCollectable* copy() const override { return new MPersistentCompositeOnDiskImp(*this); }
  RWClassID isA() const override { return kClassId; }
  bool IsKindOf(RWClassID id) const override { return id == kClassId || MPersistentComponent::IsKindOf(id); }
  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Opens (kExisting) or exclusively creates (kCreate) the file; false and
  // the error flag set when that fails.
  bool OpenFile(OpenMode mode);
  // Takes what the file's last close found about its classes (at open).
  // `sets` (null: not known) comes with the holder's count it had.
  void TakeClosedClasses(const StoreClassSets* sets, uint64_t size);

  // Writes an object; the record of the outermost object goes to the index.
  // `forced` skips the limit on top-level records. Null when nothing was stored.
  GRecord* StoreObject(MPersistentComponent* object, bool forced);
  // StoreObject for a caller holding the store lock.
  GRecord* StoreObjectLocked(MPersistentComponent* object, bool forced);
  void TakeEqual(GCountedPtr& out, const MPersistentComponent* object) override;
  void TakeById(GCountedPtr& out, const int32_t& id) override;
  void TakeByClassId(GCountedPtr& out, RWClassID id) override;
  int ReplaceStoredById(const int32_t& id, MPersistentComponent* object) override;
  int ReplaceStoredByClassId(RWClassID id, MPersistentComponent* object) override;
  int ReplaceEqual(const MPersistentComponent* old, MPersistentComponent* object);
  void PeekById(GCountedPtr& out, int32_t id);
  void PeekByClassId(GCountedPtr& out, RWClassID id);
  void PeekEqual(GCountedPtr& out, const MPersistentComponent* object);
  void Clear() override;
  int IsComposite() const override { return 1; }
  uint32_t Count() const override;
  uint32_t CountNodes() const override { return Count(); }

  // 1 after a file error (or when no file could be opened), else 0.
  int32_t GetError() const;
  const std::string& GetFileName() const { return fileName_; }
  bool HasFile() const { return file_ != nullptr; }
  // Whether the open file goes to the disk packed (see RWFile::SetPacking).
  void SetPacking(bool packing);

  // What records and iterators ask of the store.
  // Reads a record's object (a composite with its children); `take` also
  // gives its blocks back. False when its key is not in the B-tree.
  bool LoadRecord(GRecord& record, bool take, GCountedPtr& out);
  // LoadRecord for a caller holding the store lock.
  bool LoadRecordLocked(GRecord& record, bool take, GCountedPtr& out);
  // Frees the record's blocks and stores `object` in their place; the new
  // record is handed back in `replacement`. 1 on success, 0 otherwise.
  int ReplaceRecord(GRecord& record, MPersistentComponent* object, GRecordRef& replacement);
  size_t TopLevelCount() const { return records_.Count(); }
  GRecord* TopLevelRecord(size_t index) const;
  // Whether the object at `index` is a single block of at least the size
  // that moves without a buffer (an image's command).
  bool IsLargeLeafAt(size_t index);
  bool PeekAt(size_t index, GCountedPtr& out);
  // PeekAt for a caller holding the store lock.
  bool PeekAtLocked(size_t index, GCountedPtr& out);
  bool TakeAt(size_t index, GCountedPtr& out);
  int ReplaceAt(size_t index, MPersistentComponent* object);

  // Writes the index and closes the file; a failure sets the error flag.
  // Later operations find no file.
  void CloseFile();

  // The file's layout parts (tests and checks).
  GFileManager* GetFileManager() const { return files_.get(); }
  GDiskBTree* GetBTree() const { return tree_.get(); }

 private:
  class BusyScope;

  bool InitialiseFile();
  bool LoadIndex();
  // Writes the index to a block of its own: its offset, or kNone when the
  // file refuses it.
  int32_t WriteIndex();
  // Gives back the index block read at open once the records change; false
  // (and the error flag set) when the file refuses.
  bool ReleaseStoredIndex();
  // Tells the table of store files which classes the records name (at close);
  // a store closed as it was opened gives back what its last close found.
  void RememberClasses(uint64_t size, bool unchanged);
  bool CheckFile();
  GRecordRef StoreTree(const MPersistentComponent& object, int depth);
  bool WriteBlock(GRecord& record, const MPersistentComponent& object);
  bool WriteBlockInPlace(GRecord& record, const MPersistentComponent& object);
  int RewriteLeaf(GRecord& record, int32_t offset, const MPersistentComponent& object, GRecordRef& replacement);
  // The offset and data length of a record's block (length 0 when it is not
  // a block); false when its key is unbound. The last block found is
  // remembered: a walk asks for each block's size, then reads it.
  bool LocateBlock(const GRecord& record, int32_t* offset, uint32_t* length);
  // The offset of the block bound under a record's sequence number: the kept
  // places first, else the B-tree, whose entries near it are kept too.
  bool FindBlock(uint32_t sequence, int32_t* offset);
  // Binds and unbinds a block in the B-tree, keeping the places in step.
  bool BindBlock(uint32_t sequence, int32_t offset);
  bool UnbindBlock(uint32_t sequence, int32_t* offset);
  void KeepPlace(uint32_t sequence, int32_t offset);
  void ForgetPlaces();
  MPersistentComponent* ReadBlock(const GRecord& record, bool take);
  void DiscardRecord(GRecord& record);
  bool Search(GRecordSearch& search);

  std::string fileName_;
  std::unique_ptr<RWFile> file_;
  std::unique_ptr<GFileManager> files_;
  std::unique_ptr<GDiskBTree> tree_;
  // The top-level records; index_ holds them only while the index is written or read.
  GRecordIndex records_;
  GRecordComposite index_;
  std::unique_ptr<GStoreBlockBuffer> buffer_;
  // The block LocateBlock found last (sequence 0: none); forgotten whenever
  // a key is unbound.
  struct Located {
    uint32_t sequence = 0;
    int32_t offset = 0;
    uint32_t length = 0;
  } located_;
  // The block offsets of records by sequence number (GFileManager::kNone:
  // not known here, the B-tree tells), as far as they were written or found:
  // a page replayed in storing order walks the tree once for a leaf's worth
  // of records instead of once for each, its keys being out of numeric order.
  std::vector<int32_t> places_;
  // Searches of the B-tree for places since they were forgotten, and whether
  // the whole tree was walked for them (see FindBlock).
  static constexpr uint32_t kSearchesBeforeWalk = 4;
  uint32_t placeSearches_ = 0;
  bool placesWalked_ = false;
  uint32_t nextSequence_ = 1;
  // The block of the index read at open, while the records still match it.
  int32_t indexOffset_ = -1;
  // What the file's last close found, taken at open (known: the size it
  // closed at), for a close that changed nothing.
  const StoreClassSets* openedClassSets_ = nullptr;
  uint64_t openedSize_ = 0;
  int32_t error_ = 0;
  int busy_ = 0;
};
