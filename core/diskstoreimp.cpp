#include "core/diskstoreimp.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "core/diskbtree.h"
#include "core/diskstore.h"
#include "core/filemanager.h"
#include "core/storeblocks.h"
#include "core/storefiletable.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/os/helddirectory.h"

PRN_REGISTER_CLASS(MPersistentCompositeOnDiskImp);

namespace {

// Collects the classes of records and everything below them into an
// ascending set. A page holds thousands of records of a few dozen classes,
// and the set stays with the closed file until the job ends: it keeps only
// the distinct classes, and a small table of classes already in it spares
// most records the search of the set.
// The classes of composites and of what lies below them go into a second
// set: objects of the other classes are all plain top-level records.
class ClassCollector {
 public:
  ClassCollector(std::vector<RWClassID>& classes, std::vector<RWClassID>& deep) : classes_(classes), deep_(deep) {
    seen_.fill(kNoClass);
    deepSeen_.fill(kNoClass);
  }

  // False at a proxy, whose nested store holds what this file cannot tell.
  bool Add(GRecord& record, bool below = false) {
    // One look at the record's kind: a page's close passes thousands.
    const RWClassID kind = record.isA();
    if (kind == GRecordProxy::kClassId) return false;
    const RWClassID id = record.GetClassId();
    Note(classes_, seen_, id);
    auto* composite = kind == GRecordComposite::kClassId ? static_cast<GRecordComposite*>(&record) : nullptr;
    if (below || composite != nullptr) Note(deep_, deepSeen_, id);
    for (uint32_t i = 0; composite != nullptr && i < composite->CountChildren(); ++i)
      if (!Add(*composite->ChildAt(i), true)) return false;
    return true;
  }

 private:
  static constexpr uint32_t kNoClass = UINT32_MAX;  // no class id is this
  using Seen = std::array<uint32_t, 64>;

  static void Note(std::vector<RWClassID>& set, Seen& seen, RWClassID id) {
    uint32_t& slot = seen[id % seen.size()];
    if (slot == id) return;
    const auto at = std::lower_bound(set.begin(), set.end(), id);
    if (at == set.end() || *at != id) set.insert(at, id);
    slot = id;
  }

  std::vector<RWClassID>& classes_;
  std::vector<RWClassID>& deep_;
  Seen seen_;
  Seen deepSeen_;
};

}  // namespace

bool IsNestedStoreClass(RWClassID id) {
  return id == kCompositeOnDiskClassId || id == kCommandCompositeOnDiskClassId;
}

std::recursive_mutex& StoreLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

MPersistentCompositeOnDiskImp::MPersistentCompositeOnDiskImp() = default;

MPersistentCompositeOnDiskImp::MPersistentCompositeOnDiskImp(const std::string& fileName, const int32_t& id)
    : MPersistentComponent(id), fileName_(fileName) {}

MPersistentCompositeOnDiskImp::MPersistentCompositeOnDiskImp(const MPersistentCompositeOnDiskImp& other)
    : MPersistentComponent(other), fileName_(other.fileName_) {}

MPersistentCompositeOnDiskImp::~MPersistentCompositeOnDiskImp() {
  std::lock_guard lock(StoreLock());
  CloseFile();
  DropClassSets(openedClassSets_);
  StoreFileEntry* file = StoreTable().Find(fileName_);
  if (file != nullptr && file->imp == this) {
    file->imp = nullptr;
    SettleStoreFile(*file);
  }
}

uint32_t MPersistentCompositeOnDiskImp::binaryStoreSize() const { return MPersistentComponent::binaryStoreSize() + 4; }

void MPersistentCompositeOnDiskImp::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion;
}

void MPersistentCompositeOnDiskImp::restoreGuts(RWvistream& stream) {
  if (!IsStoreReadStream(stream)) {
    stream.setFail();
    return;
  }
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail()) return;
  uint32_t version = 0;
  stream >> version;
  if (stream.good() && version != kVersion) stream.setFail();
}

bool MPersistentCompositeOnDiskImp::IsDeepEqual(const MPersistentComponent* other) const {
  auto* that = dynamic_cast<const MPersistentCompositeOnDiskImp*>(other);
  if (that == nullptr) return false;
  if (that == this) return true;
  if (that->records_.Count() != records_.Count()) return false;
  for (size_t i = 0; i < records_.Count(); ++i)
    if (records_.At(i) != that->records_.At(i)) return false;
  return true;
}

int32_t MPersistentCompositeOnDiskImp::GetError() const {
  if (error_ != 0) return error_;
  return file_ != nullptr && !file_->Good() ? 1 : 0;
}

bool MPersistentCompositeOnDiskImp::CheckFile() {
  if (file_ == nullptr || !file_->Good() || !files_->Good() || !tree_->Good()) error_ = 1;
  return error_ == 0;
}

void MPersistentCompositeOnDiskImp::SetPacking(bool packing) {
  if (file_ != nullptr) file_->SetPacking(packing);
}

bool MPersistentCompositeOnDiskImp::OpenFile(OpenMode mode) {
  std::lock_guard lock(StoreLock());
  error_ = 0;
  // A held directory holds only our files, and its entries open without
  // following a link.
  const bool held = InHeldDirectory(fileName_);
  if (mode == OpenMode::kRefused || (mode == OpenMode::kExisting && !held && !IsOwnRegularFile(fileName_))) {
    error_ = 1;
    return false;
  }
  // Compact: a file reads back packed or plain as it was written. It is
  // written packed (its object form is mostly zeros) only when its owner
  // asks: packing costs more processor time than it saves the kernel while a
  // spool still fits the system's file cache. A file that lies packed stays
  // packed when it is changed (a booklet lays out every page it spooled): its
  // owner asked for that, and written plain it would take four times the
  // disk, every page of a long job at once.
  auto file = std::make_unique<RWFile>(
      fileName_, mode == OpenMode::kCreate ? RWFile::Mode::kCreateNew : RWFile::Mode::kOpenExisting,
      RWFile::Form::kCompact);
  file->SetPacking(file->IsPacked());
  // A directory let go between the look and the open: the file was then
  // opened by its path, without the checks the held directory stood for.
  if (!file->isValid() || (held && !InHeldDirectory(fileName_))) {
    error_ = 1;
    return false;
  }
  // All three parts are made before any is kept, so that memory running
  // out here leaves the store closed rather than half open.
  auto files = std::make_unique<GFileManager>(*file);
  auto tree = std::make_unique<GDiskBTree>(*files);
  file_ = std::move(file);
  files_ = std::move(files);
  tree_ = std::move(tree);
  located_ = {};
  ForgetPlaces();
  bool ok = file_->IsEmpty() ? InitialiseFile() : files_->Load() && tree_->Attach(files_->Start()) && LoadIndex();
  if (!ok) error_ = 1;
  return CheckFile();
}

bool MPersistentCompositeOnDiskImp::InitialiseFile() {
  indexOffset_ = GFileManager::kNone;
  located_ = {};
  ForgetPlaces();
  records_.Clear();
  nextSequence_ = 1;
  // The new layout waits in the file's buffer and reaches the file with what
  // the store writes next (a spooled page's file is written once, at close).
  return files_->Initialise() && tree_->Create();
}

bool MPersistentCompositeOnDiskImp::LoadIndex() {
  int32_t offset = 0;
  uint32_t length = 0;
  if (!tree_->Find(kIndexKey, &offset) || !files_->DataLength(offset, &length)) return false;
  // Read where the file's cache holds it (nothing read here reaches this
  // file, as for a stored object), else from a copy; a long index is copied,
  // as a long stored object is.
  std::vector<uint8_t> copy;
  std::span<const uint8_t> bytes;
  const bool inPlace = length != 0 && length < kInPlaceBytes;
  if (const uint8_t* view = inPlace ? files_->View(offset, length) : nullptr) {
    bytes = {view, length};
  } else {
    copy.resize(length);
    if (!files_->Read(offset, copy.data(), length)) return false;
    bytes = copy;
  }
  // A page's index holds plain records and record composites only: the
  // records read those themselves; anything else is the object stream's.
  uint32_t sequence = 0;
  RWMemorySource recordSource(bytes);
  RWFileStoreIStream recordStream(recordSource);
  if (!records_.ReadIndex(recordStream, &sequence)) {
    GRecordRef index = ReadStoredIndex(bytes, fileName_);
    if (!index) return false;
    records_.MoveFrom(*index->AsComposite());
    sequence = index->GetSequence();
  }
  nextSequence_ = sequence == 0 ? 1 : sequence;
  indexOffset_ = offset;
  return true;
}

int32_t MPersistentCompositeOnDiskImp::WriteIndex() {
  index_.SetSequence(nextSequence_);
  // The common forms go into the block buffer behind room for the block's
  // length word, and the block reaches the file in one write, as a stored
  // object's does; an index of other forms, or too long, is the stream's.
  std::unique_ptr<GStoreBlockBuffer> buffer = std::move(buffer_);
  if (buffer == nullptr) buffer = std::make_unique<GStoreBlockBuffer>();
  buffer->Reset();
  bool written = false;
  {
    RWFileStoreOStream stream(*buffer);
    written = records_.WriteIndex(index_, stream) && stream.good();
  }
  int32_t offset = GFileManager::kNone;
  if (written) {
    offset = files_->AllocateWritten(buffer->Block(), static_cast<uint32_t>(buffer->Size()));
  } else {
    // The object stream writes the same bytes, the records as children of
    // the head.
    records_.CopyTo(index_);
    bool ok = false;
    std::vector<uint8_t> bytes = WriteStoredObject(index_, &ok);
    index_.ClearChildren();
    offset = ok ? files_->Allocate(static_cast<uint32_t>(bytes.size())) : GFileManager::kNone;
    if (offset != GFileManager::kNone && !files_->Write(offset, bytes.data(), static_cast<uint32_t>(bytes.size())))
      offset = GFileManager::kNone;
  }
  buffer_ = std::move(buffer);
  return offset;
}

// The index read at open stays in the file while the records are as it says:
// a store opened only to be read closes without writing anything. The first
// change gives its block back, before anything else moves in the file, so a
// changed store's file is laid out as if the index had gone at open.
bool MPersistentCompositeOnDiskImp::ReleaseStoredIndex() {
  if (indexOffset_ == GFileManager::kNone) return true;
  const int32_t offset = std::exchange(indexOffset_, GFileManager::kNone);
  if (files_->Free(offset) && tree_->Remove(kIndexKey)) return true;
  error_ = 1;
  return false;
}

void MPersistentCompositeOnDiskImp::CloseFile() {
  if (file_ == nullptr) return;
  // Closing runs in destructors: memory running out while the index is
  // written is a file error like any other.
  if (files_ == nullptr || tree_ == nullptr) error_ = 1;
  if (GetError() == 0 && indexOffset_ == GFileManager::kNone) {
    bool ok = false;
    try {
      const int32_t offset = WriteIndex();
      ok = offset != GFileManager::kNone && tree_->Insert(kIndexKey, offset) && tree_->Flush() && files_->Flush();
    } catch (const std::bad_alloc&) {
      index_.ClearChildren();
      ok = false;
    }
    if (!ok) error_ = 1;
  }
  const bool unchanged = indexOffset_ != GFileManager::kNone;
  indexOffset_ = GFileManager::kNone;
  located_ = {};
  ForgetPlaces();
  buffer_.reset();
  tree_.reset();
  files_.reset();
  const uint64_t size = file_->Size();
  if (!file_->Close()) error_ = 1;
  file_.reset();
  RememberClasses(size, unchanged);
  records_.Clear();
}

void MPersistentCompositeOnDiskImp::TakeClosedClasses(const StoreClassSets* sets, uint64_t size) {
  std::lock_guard lock(StoreLock());
  DropClassSets(openedClassSets_);
  openedClassSets_ = sets;
  openedSize_ = size;
}

void MPersistentCompositeOnDiskImp::RememberClasses(uint64_t size, bool unchanged) {
  const StoreClassSets* opened = std::exchange(openedClassSets_, nullptr);
  StoreFileEntry* found = StoreTable().Find(fileName_);
  if (found == nullptr || found->imp != this || GetError() != 0) {
    DropClassSets(opened);
    if (found != nullptr && found->imp == this) DropClassSets(found->classSets);
    return;
  }
  StoreFileEntry& file = *found;
  DropClassSets(file.classSets);
  if (unchanged && opened != nullptr && size == openedSize_) {
    file.classSets = opened;
    file.closedSize = size;
    file.nextSequence = nextSequence_;
    return;
  }
  DropClassSets(opened);
  StoreClassSets sets;
  try {
    ClassCollector collector(sets.classes, sets.deep);
    if (!records_.ForEach([&collector](GRecord& record) { return collector.Add(record); })) return;
    sets.classes.shrink_to_fit();
    sets.deep.shrink_to_fit();
    file.classSets = ShareClassSets(std::move(sets));
  } catch (const std::bad_alloc&) {
    return;
  }
  file.closedSize = size;
  file.nextSequence = nextSequence_;
}

// ---- writing ----------------------------------------------------------------------

bool MPersistentCompositeOnDiskImp::WriteBlock(GRecord& record, const MPersistentComponent& object) {
  if (!ReleaseStoredIndex()) return false;
  if (nextSequence_ == UINT32_MAX) {
    error_ = 1;
    return false;
  }
  record.SetSequence(nextSequence_++);
  // Taken while in use: a store that an object's writing reached again
  // would find none and make its own.
  std::unique_ptr<GStoreBlockBuffer> buffer = std::move(buffer_);
  if (buffer == nullptr) buffer = std::make_unique<GStoreBlockBuffer>();
  buffer->Reset();
  RWFileStoreOStream stream(*buffer);
  RWWriteObject(stream, &object);
  bool ok = stream.good();
  if (!ok && buffer->Overflowed()) {
    ok = WriteBlockInPlace(record, object);
  } else if (ok) {
    const auto length = static_cast<uint32_t>(buffer->Size());
    int32_t offset = files_->AllocateWritten(buffer->Block(), length);
    ok = offset != GFileManager::kNone && BindBlock(record.GetSequence(), offset) && CheckFile();
  }
  buffer_ = std::move(buffer);
  if (!ok) error_ = 1;
  return ok;
}

// Measures the object first, then writes it straight into its block.
bool MPersistentCompositeOnDiskImp::WriteBlockInPlace(GRecord& record, const MPersistentComponent& object) {
  const uint32_t length = StoredLength(object);
  uint32_t room = 0;
  // With room for settings that grow a little when the object is written back.
  int32_t offset = length != 0 ? files_->Allocate(length + kRewriteRoom) : GFileManager::kNone;
  if (offset == GFileManager::kNone || !files_->DataLength(offset, &room) || room < length) {
    error_ = 1;
    return false;
  }
  BlockWindow block(*file_, static_cast<uint64_t>(offset), length);
  RWFileStoreOStream stream(block);
  RWWriteObject(stream, &object);
  // The object must write what it measured: anything else leaves the block unreadable.
  if (!stream.good() || block.Position() != length || !BindBlock(record.GetSequence(), offset)) {
    error_ = 1;
    return false;
  }
  return CheckFile();
}

GRecordRef MPersistentCompositeOnDiskImp::StoreTree(const MPersistentComponent& object, int depth) {
  if (depth > kMaxStoredNesting) {
    error_ = 1;
    return {};
  }
  if (IsNestedStoreClass(object.isA())) {
    GRecordRef record(new GRecordProxy(object));
    return WriteBlock(*record, object) ? record : GRecordRef();
  }
  if (object.IsComposite() == 0) {
    GRecordRef record(new GRecord(object));
    return WriteBlock(*record, object) ? record : GRecordRef();
  }
  GRecordRef record(new GRecordComposite(object));
  std::unique_ptr<MComponentIterator> children(const_cast<MPersistentComponent&>(object).CreateIterator());
  while (children != nullptr && children->Advance()) {
    MPersistentComponent* child = children->Current();
    if (child == nullptr) continue;
    GRecordRef childRecord = StoreTree(*child, depth + 1);
    if (!childRecord) {
      DiscardRecord(*record);
      return {};
    }
    record->AddChild(childRecord.Get());
  }
  // The composite itself is written with its own fields but no children: a
  // copy (sharing the children) that is then emptied.
  GCountedRef shell(static_cast<MPersistentComponent*>(object.copy()));
  if (shell) shell->Clear();
  if (!shell || !WriteBlock(*record, *shell.Get())) {
    error_ = 1;
    DiscardRecord(*record);
    return {};
  }
  return record;
}

GRecord* MPersistentCompositeOnDiskImp::StoreObject(MPersistentComponent* object, bool forced) {
  std::lock_guard lock(StoreLock());
  return StoreObjectLocked(object, forced);
}

GRecord* MPersistentCompositeOnDiskImp::StoreObjectLocked(MPersistentComponent* object, bool forced) {
  if (object == nullptr || file_ == nullptr || GetError() != 0) return nullptr;
  if (!forced && records_.Count() > kMaxTopLevelRecords && object->isA() != kPageEndClassId) return nullptr;
  // A store never holds itself: searches and its lifetime would go round.
  if (IsNestedStoreClass(object->isA())) {
    auto* handle = dynamic_cast<MPersistentCompositeOnDisk*>(object);
    if (handle != nullptr && handle->GetFileName() == fileName_) return nullptr;
  }
  if (!ReleaseStoredIndex()) return nullptr;
  GRecordRef record = StoreTree(*object, 0);
  if (record) records_.Append(record.Get());
  return record.Get();
}
