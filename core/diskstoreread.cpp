// The reading half of MPersistentCompositeOnDiskImp: finding a record's
// block, reading objects back (in place, from the file's cache or through
// the block buffer), taking and replacing them, the searches, and the
// top-level records the handles' iterators walk.
#include "core/diskstoreimp.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>

#include "core/diskbtree.h"
#include "core/diskstore.h"
#include "core/filemanager.h"
#include "core/storeblocks.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"

// Marks an implementation as searching, so that a store nested (through a
// chain of proxies) in itself answers nothing instead of recursing forever.
class MPersistentCompositeOnDiskImp::BusyScope {
 public:
  explicit BusyScope(MPersistentCompositeOnDiskImp& imp) : imp_(imp) { ++imp_.busy_; }
  ~BusyScope() { --imp_.busy_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  MPersistentCompositeOnDiskImp& imp_;
};

// ---- reading ----------------------------------------------------------------------

bool MPersistentCompositeOnDiskImp::LocateBlock(const GRecord& record, int32_t* offset, uint32_t* length) {
  if (located_.sequence != 0 && located_.sequence == record.GetSequence()) {
    *offset = located_.offset;
    *length = located_.length;
    return true;
  }
  *length = 0;
  if (!FindBlock(record.GetSequence(), offset)) return false;
  if (files_->DataLength(*offset, length)) {
    located_ = {record.GetSequence(), *offset, *length};
  } else {
    *length = 0;
  }
  return true;
}

bool MPersistentCompositeOnDiskImp::FindBlock(uint32_t sequence, int32_t* offset) {
  if (sequence < places_.size() && places_[sequence] != GFileManager::kNone) {
    *offset = places_[sequence];
    return true;
  }
  const auto keep = [this](const GDiskBTree::Key& key, int32_t value) {
    uint32_t number = 0;
    if (GDiskBTree::ParseHexKey(key, &number)) KeepPlace(number, value);
  };
  // Numbers in turn are keys far apart (1, 10, 100, 2...): a page read
  // record after record would search most leaves several times. Once the
  // reads are seen to go on, one walk of the tree keeps every place.
  if (!placesWalked_ && ++placeSearches_ > kSearchesBeforeWalk) {
    placesWalked_ = true;
    tree_->ForEachEntry(keep);
    if (sequence < places_.size() && places_[sequence] != GFileManager::kNone) {
      *offset = places_[sequence];
      return true;
    }
  }
  return tree_->FindNear(BlockKey(sequence), offset, keep);
}

bool MPersistentCompositeOnDiskImp::BindBlock(uint32_t sequence, int32_t offset) {
  if (!tree_->Insert(BlockKey(sequence), offset)) return false;
  KeepPlace(sequence, offset);
  return true;
}

bool MPersistentCompositeOnDiskImp::UnbindBlock(uint32_t sequence, int32_t* offset) {
  located_ = {};
  if (sequence < places_.size()) places_[sequence] = GFileManager::kNone;
  return tree_->Remove(BlockKey(sequence), offset);
}

void MPersistentCompositeOnDiskImp::KeepPlace(uint32_t sequence, int32_t offset) {
  if (sequence < places_.size()) {
    places_[sequence] = offset;
    return;
  }
  // Only numbers the store has given out, in no more room than the file's
  // blocks could fill: a damaged file's keys make nothing grow. The room
  // doubles, so a store written record by record seldom grows it.
  const size_t room = static_cast<size_t>(std::max(files_->End(), 0)) / 4 + 1;
  if (sequence == 0 || sequence >= nextSequence_ || sequence >= room) return;
  try {
    places_.resize(std::min(room, std::max<size_t>(size_t{sequence} + 1, places_.size() * 2)), GFileManager::kNone);
  } catch (const std::bad_alloc&) {
    return;  // the B-tree still tells
  }
  places_[sequence] = offset;
}

void MPersistentCompositeOnDiskImp::ForgetPlaces() {
  places_ = {};
  placeSearches_ = 0;
  placesWalked_ = false;
}

MPersistentComponent* MPersistentCompositeOnDiskImp::ReadBlock(const GRecord& record, bool take) {
  int32_t offset = 0;
  uint32_t length = 0;
  if (take && !ReleaseStoredIndex()) return nullptr;
  bool found = false;
  if (take) {
    // A take unbinds the key as it finds it: one walk of the tree.
    found = UnbindBlock(record.GetSequence(), &offset);
    if (found && !files_->DataLength(offset, &length)) length = 0;
  } else {
    found = LocateBlock(record, &offset, &length);
  }
  if (!found) {
    CheckFile();
    return nullptr;
  }
  // Owned here until handed back: the index may run out of memory below.
  GOwned<MPersistentComponent> object;
  if (length >= kInPlaceBytes) {
    BlockWindow block(*file_, static_cast<uint64_t>(offset), length);
    object.reset(ReadStoredObject(block, fileName_));
  } else if (const uint8_t* bytes = length != 0 ? file_->View(static_cast<uint64_t>(offset), length) : nullptr) {
    // Read where the file's cache holds it: nothing in the read reaches this
    // file (a store never reads itself), so the bytes stay put meanwhile.
    RWMemorySource source(std::span<const uint8_t>(bytes, length));
    object.reset(ReadStoredObject(source, fileName_));
  } else if (length != 0) {
    std::unique_ptr<GStoreBlockBuffer> buffer = std::move(buffer_);
    if (buffer == nullptr) buffer = std::make_unique<GStoreBlockBuffer>();
    uint8_t* bytes = buffer->Room(length);
    if (files_->Read(offset, bytes, length)) {
      RWMemorySource source(std::span<const uint8_t>(bytes, length));
      object.reset(ReadStoredObject(source, fileName_));
    }
    buffer_ = std::move(buffer);
  }
  if (object != nullptr && object->isA() != record.GetClassId()) object.reset();
  // A block that does not read back means the file was damaged.
  if (object == nullptr) error_ = 1;
  if (take && !files_->Free(offset)) error_ = 1;
  CheckFile();
  return object.release();
}

bool MPersistentCompositeOnDiskImp::LoadRecord(GRecord& record, bool take, GCountedPtr& out) {
  std::lock_guard lock(StoreLock());
  return LoadRecordLocked(record, take, out);
}

bool MPersistentCompositeOnDiskImp::LoadRecordLocked(GRecord& record, bool take, GCountedPtr& out) {
  out.Release();
  if (file_ == nullptr) return false;
  GCountedPtr object(ReadBlock(record, take));
  if (GRecordComposite* composite = record.AsComposite()) {
    for (uint32_t i = 0; i < composite->CountChildren(); ++i) {
      GCountedPtr child;
      GRecordRef childRecord(composite->ChildAt(i));
      if (object) {
        LoadRecordLocked(*childRecord, take, child);
        if (child) object->Insert(child.Get());
      } else if (take) {
        DiscardRecord(*childRecord);
      }
    }
  }
  out = object;
  return static_cast<bool>(out);
}

void MPersistentCompositeOnDiskImp::DiscardRecord(GRecord& record) {
  if (GRecordComposite* composite = record.AsComposite()) {
    for (uint32_t i = 0; i < composite->CountChildren(); ++i) DiscardRecord(*composite->ChildAt(i));
  }
  if (record.GetSequence() == 0) return;  // never written
  if (!ReleaseStoredIndex()) return;
  int32_t offset = 0;
  if (UnbindBlock(record.GetSequence(), &offset) && !files_->Free(offset)) error_ = 1;
  CheckFile();
}

int MPersistentCompositeOnDiskImp::ReplaceRecord(GRecord& record, MPersistentComponent* object,
                                                 GRecordRef& replacement) {
  std::lock_guard lock(StoreLock());
  replacement.Reset();
  int32_t offset = 0;
  if (object == nullptr || file_ == nullptr || GetError() != 0 || !FindBlock(record.GetSequence(), &offset)) return 0;
  if (IsNestedStoreClass(object->isA())) {
    auto* handle = dynamic_cast<MPersistentCompositeOnDisk*>(object);
    if (handle != nullptr && handle->GetFileName() == fileName_) return 0;
  }
  if (!ReleaseStoredIndex()) return 0;
  if (record.AsComposite() == nullptr && object->IsComposite() == 0 && !IsNestedStoreClass(object->isA()) &&
      object->binaryStoreSize() >= kInPlaceBytes) {
    const int written = RewriteLeaf(record, offset, *object, replacement);
    if (written >= 0) return written;
  }
  DiscardRecord(record);
  replacement = StoreTree(*object, 0);
  return replacement ? 1 : 0;
}

// A large leaf written back (a page command whose settings changed) goes into
// the block it had when it fits there: the file does not grow by a page for
// each one. -1 when it does not fit, else 1 or 0.
int MPersistentCompositeOnDiskImp::RewriteLeaf(GRecord& record, int32_t offset, const MPersistentComponent& object,
                                               GRecordRef& replacement) {
  const uint32_t length = StoredLength(object);
  uint32_t room = 0;
  if (length == 0 || !files_->DataLength(offset, &room) || length > room) return -1;
  int32_t bound = 0;
  if (nextSequence_ == UINT32_MAX || !UnbindBlock(record.GetSequence(), &bound) || bound != offset) {
    error_ = 1;
    return 0;
  }
  GRecordRef leaf(new GRecord(object));
  leaf->SetSequence(nextSequence_++);
  BlockWindow block(*file_, static_cast<uint64_t>(offset), length);
  RWFileStoreOStream stream(block);
  RWWriteObject(stream, &object);
  if (!stream.good() || block.Position() != length || !BindBlock(leaf->GetSequence(), offset)) {
    error_ = 1;
    return 0;
  }
  if (!CheckFile()) return 0;
  replacement = leaf;
  return 1;
}

// ---- searches ---------------------------------------------------------------------

bool MPersistentCompositeOnDiskImp::Search(GRecordSearch& search) {
  std::lock_guard lock(StoreLock());
  if (file_ == nullptr || busy_ != 0) return false;
  // A take or replace changes the records, found or not.
  if (search.action != GRecordSearch::Action::kPeek && !ReleaseStoredIndex()) return false;
  BusyScope busy(*this);
  return records_.Search(search, *this) != GRecord::Outcome::kNoMatch;
}

namespace {

GRecordSearch MakeStoreSearch(GRecordSearch::Action action, GRecordSearch::Match match, int32_t key,
                              const MPersistentComponent* probe = nullptr) {
  GRecordSearch search;
  search.action = action;
  search.match = match;
  search.key = key;
  search.probe = probe;
  return search;
}

}  // namespace

void MPersistentCompositeOnDiskImp::TakeEqual(GCountedPtr& out, const MPersistentComponent* object) {
  out.Release();
  if (object == nullptr) return;
  GRecordSearch search = MakeStoreSearch(GRecordSearch::Action::kTake, GRecordSearch::Match::kSerial,
                                         object->GetSerialNumber(), object);
  Search(search);
  out = search.result;
}

void MPersistentCompositeOnDiskImp::TakeById(GCountedPtr& out, const int32_t& id) {
  GRecordSearch search = MakeStoreSearch(GRecordSearch::Action::kTake, GRecordSearch::Match::kId, id);
  Search(search);
  out = search.result;
}

void MPersistentCompositeOnDiskImp::TakeByClassId(GCountedPtr& out, RWClassID id) {
  GRecordSearch search = MakeStoreSearch(GRecordSearch::Action::kTake, GRecordSearch::Match::kClassId, id);
  Search(search);
  out = search.result;
}

void MPersistentCompositeOnDiskImp::PeekById(GCountedPtr& out, int32_t id) {
  GRecordSearch search = MakeStoreSearch(GRecordSearch::Action::kPeek, GRecordSearch::Match::kId, id);
  Search(search);
  out = search.result;
}

void MPersistentCompositeOnDiskImp::PeekByClassId(GCountedPtr& out, RWClassID id) {
  GRecordSearch search = MakeStoreSearch(GRecordSearch::Action::kPeek, GRecordSearch::Match::kClassId, id);
  Search(search);
  out = search.result;
}

void MPersistentCompositeOnDiskImp::PeekEqual(GCountedPtr& out, const MPersistentComponent* object) {
  out.Release();
  if (object == nullptr) return;
  GRecordSearch search = MakeStoreSearch(GRecordSearch::Action::kPeek, GRecordSearch::Match::kSerial,
                                         object->GetSerialNumber(), object);
  Search(search);
  out = search.result;
}

int MPersistentCompositeOnDiskImp::ReplaceStoredById(const int32_t& id, MPersistentComponent* object) {
  GRecordSearch search = MakeStoreSearch(GRecordSearch::Action::kReplace, GRecordSearch::Match::kId, id);
  search.object = object;
  Search(search);
  return search.replaced;
}

int MPersistentCompositeOnDiskImp::ReplaceStoredByClassId(RWClassID id, MPersistentComponent* object) {
  GRecordSearch search = MakeStoreSearch(GRecordSearch::Action::kReplace, GRecordSearch::Match::kClassId, id);
  search.object = object;
  Search(search);
  return search.replaced;
}

int MPersistentCompositeOnDiskImp::ReplaceEqual(const MPersistentComponent* old, MPersistentComponent* object) {
  if (old == nullptr) return 0;
  GRecordSearch search = MakeStoreSearch(GRecordSearch::Action::kReplace, GRecordSearch::Match::kSerial,
                                         old->GetSerialNumber(), old);
  search.object = object;
  Search(search);
  return search.replaced;
}

uint32_t MPersistentCompositeOnDiskImp::Count() const {
  std::lock_guard lock(StoreLock());
  return records_.CountObjects();
}

void MPersistentCompositeOnDiskImp::Clear() {
  std::lock_guard lock(StoreLock());
  if (file_ == nullptr) return;
  // The file is emptied in place rather than deleted and created again, so
  // its name is never free for someone else in between.
  records_.Clear();
  indexOffset_ = GFileManager::kNone;
  located_ = {};
  ForgetPlaces();
  // The new parts are made before the old ones go: memory running out
  // leaves the store as it was.
  auto files = std::make_unique<GFileManager>(*file_);
  auto tree = std::make_unique<GDiskBTree>(*files);
  tree_ = std::move(tree);
  files_ = std::move(files);
  file_->ClearError();
  error_ = 0;
  // The emptied file shows its new layout at once.
  if (!file_->Erase() || !InitialiseFile() || !files_->Flush()) error_ = 1;
  CheckFile();
}

GRecord* MPersistentCompositeOnDiskImp::TopLevelRecord(size_t index) const {
  return records_.At(index);
}

bool MPersistentCompositeOnDiskImp::IsLargeLeafAt(size_t index) {
  std::lock_guard lock(StoreLock());
  GRecord* record = index < records_.Count() ? records_.At(index) : nullptr;
  if (record == nullptr || file_ == nullptr || record->AsComposite() != nullptr || record->isA() != GRecord::kClassId)
    return false;
  int32_t offset = 0;
  uint32_t length = 0;
  return LocateBlock(*record, &offset, &length) && length >= kInPlaceBytes;
}

bool MPersistentCompositeOnDiskImp::PeekAt(size_t index, GCountedPtr& out) {
  std::lock_guard lock(StoreLock());
  return PeekAtLocked(index, out);
}

bool MPersistentCompositeOnDiskImp::PeekAtLocked(size_t index, GCountedPtr& out) {
  out.Release();
  GRecordRef record(TopLevelRecord(index));
  return record && LoadRecordLocked(*record, false, out);
}

bool MPersistentCompositeOnDiskImp::TakeAt(size_t index, GCountedPtr& out) {
  std::lock_guard lock(StoreLock());
  out.Release();
  GRecordRef record(TopLevelRecord(index));
  if (!record || !ReleaseStoredIndex()) return false;
  LoadRecord(*record, true, out);
  records_.RemoveAt(index);
  return static_cast<bool>(out);
}

int MPersistentCompositeOnDiskImp::ReplaceAt(size_t index, MPersistentComponent* object) {
  std::lock_guard lock(StoreLock());
  GRecordRef record(TopLevelRecord(index));
  GRecordRef replacement;
  if (!record || ReplaceRecord(*record, object, replacement) == 0) return 0;
  records_.SetAt(index, replacement.Get());
  return 1;
}
