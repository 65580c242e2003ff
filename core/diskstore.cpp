#include "core/diskstore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/canonicalpath.h"
#include "core/diskbtree.h"
#include "core/filemanager.h"
#include "core/osfactry.h"
#include "core/stringconv.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/os/helddirectory.h"

PRN_REGISTER_CLASS(MPersistentCompositeOnDisk);
PRN_REGISTER_CLASS(MPersistentCompositeOnDiskImp);

namespace {

}  // namespace

// The classes a closed store file holds at any depth, and of those the
// classes a walk reaches only by reading a record: those of composites and
// of everything below one. The pages of a job mostly hold the same classes,
// so files share one set.
struct StoreClassSets {
  std::vector<RWClassID> classes;
  std::vector<RWClassID> deep;
  auto operator<=>(const StoreClassSets&) const = default;
};

// What the process knows of one store file.
struct StoreFileEntry {
  MPersistentCompositeOnDiskImp* imp = nullptr;  // the open implementation, if any
  // While no implementation is open: the classes the file holds, when its
  // last close knew them all (no nested store); null when not known.
  const StoreClassSets* classSets = nullptr;
  // The file's size when its last close wrote everything, and the sequence
  // number its next record gets (classSets known).
  uint64_t closedSize = 0;
  uint32_t nextSequence = 0;
  uint32_t handles = 0;                          // live handles naming the file
  bool created = false;                          // a store of this process created it
  bool deleteWhenUnused = false;                 // a handle with the delete flag has gone
  bool nameChecked = false;                      // the name passed IsStoreFileName
  // The name, as the keys of the table hold it: its directory part (up to
  // and with the last slash) and the rest.
  const std::string* directory = nullptr;
  const std::string* base = nullptr;

  std::string Name() const { return *directory + *base; }
};

namespace {

using StoreFile = StoreFileEntry;

// The class sets of closed store files, each with the number of files and
// open stores that hold it; never destroyed, as the table of store files.
std::map<StoreClassSets, uint32_t>& ClassSetTable() {
  static auto* table = new std::map<StoreClassSets, uint32_t>;
  return *table;
}

// The shared set equal to `sets`, with one more holder; may throw bad_alloc.
const StoreClassSets* ShareClassSets(StoreClassSets&& sets) {
  auto [found, made] = ClassSetTable().try_emplace(std::move(sets), 0);
  ++found->second;
  return &found->first;
}

// Lets go of a shared set (null: none).
void DropClassSets(const StoreClassSets*& sets) {
  if (sets == nullptr) return;
  auto& table = ClassSetTable();
  auto found = table.find(*sets);
  sets = nullptr;
  if (found != table.end() && --found->second == 0) table.erase(found);
}

// The table of store files, by directory and then by the name in it: a
// long job has thousands of page files in one spool directory, and each
// keeps only its short name here.
class StoreFileTable {
 public:
  StoreFile* Find(std::string_view name) {
    const size_t split = name.rfind('/') + 1;  // 0 without a slash
    auto directory = files_.find(name.substr(0, split));
    if (directory == files_.end()) return nullptr;
    auto found = directory->second.find(name.substr(split));
    return found == directory->second.end() ? nullptr : &found->second;
  }

  // The entry of a name, made when new.
  StoreFile& Get(std::string_view name) {
    const size_t split = name.rfind('/') + 1;
    auto directory = files_.find(name.substr(0, split));
    if (directory == files_.end()) directory = files_.try_emplace(std::string(name.substr(0, split))).first;
    try {
      auto [found, made] = directory->second.try_emplace(std::string(name.substr(split)));
      if (made) {
        found->second.directory = &directory->first;
        found->second.base = &found->first;
      }
      return found->second;
    } catch (const std::bad_alloc&) {
      if (directory->second.empty()) files_.erase(directory);
      throw;
    }
  }

  void Erase(StoreFile& file) {
    auto directory = files_.find(*file.directory);
    if (directory == files_.end()) return;
    auto found = directory->second.find(*file.base);
    if (found != directory->second.end() && &found->second == &file) directory->second.erase(found);
    if (directory->second.empty()) files_.erase(directory);
  }

 private:
  std::map<std::string, std::map<std::string, StoreFile, std::less<>>, std::less<>> files_;
};

// The table of store files; never destroyed, as handles may outlive statics.
StoreFileTable& StoreTable() {
  static auto* table = new StoreFileTable;
  return *table;
}

// Room for the whole name of any bound store file, made while binding, so
// that spelling a name out where nothing may throw (a file removed in a
// destructor) allocates nothing. Used under the store lock.
std::string& NameRoom() {
  static auto* room = new std::string;
  return *room;
}

// The whole name of a bound file, spelt out in NameRoom.
const std::string& SpeltName(const StoreFile& file) {
  std::string& room = NameRoom();
  room.assign(*file.directory).append(*file.base);
  return room;
}

// What a closed handle's file held at its last close, while nothing has
// opened it since; null when that is not known. Called under the store lock.
const StoreFile* ClosedFacts(int32_t state, const StoreFile* file) {
  if (state == MPersistentCompositeOnDisk::kOpen || file == nullptr) return nullptr;
  if (file->imp != nullptr || file->classSets == nullptr) return nullptr;
  return file;
}

// Deletes a file that nobody uses any more when that was asked for, and
// forgets files that were never ours. Called under the store lock.
void SettleStoreFile(StoreFile& file) {
  if (file.handles != 0 || file.imp != nullptr) return;
  if (file.created && !file.deleteWhenUnused) return;  // kept: a later handle may reopen it
  if (file.created) RWFile::Remove(SpeltName(file));
  DropClassSets(file.classSets);
  StoreTable().Erase(file);
}

// Drops a reference to an implementation under the store lock.
void ReleaseImp(MPersistentCompositeOnDiskImp*& imp) {
  if (imp == nullptr) return;
  std::lock_guard lock(StoreLock());
  MPersistentCompositeOnDiskImp* old = imp;
  imp = nullptr;
  ReleaseReference(old);
}

// The stores being read on this thread, innermost first (a nested store is
// opened while its outer store reads): each read keeps its link on its own
// stack, so the thread keeps only a plain pointer.
class StoreReadScope;
// Initial-exec, as the object reader's table: every stored object read sets
// and asks it, and the dynamic linker's lookup would cost more than the rest.
constinit thread_local const StoreReadScope* tInnermostRead __attribute__((tls_model("initial-exec"))) = nullptr;

class StoreReadScope {
 public:
  StoreReadScope(const RWvistream& readStream, const std::string& name)
      : stream(readStream), fileName(name), outer(tInnermostRead) {
    tInnermostRead = this;
  }
  ~StoreReadScope() { tInnermostRead = outer; }
  StoreReadScope(const StoreReadScope&) = delete;
  StoreReadScope& operator=(const StoreReadScope&) = delete;

  const RWvistream& stream;
  const std::string& fileName;
  const StoreReadScope* outer;
};

// A handle in a store file that names a file being read would make the
// store hold itself (only a damaged file says so).
bool IsBeingRead(const std::string& fileName) {
  for (const StoreReadScope* scope = tInnermostRead; scope != nullptr; scope = scope->outer)
    if (scope->fileName == fileName) return true;
  return false;
}

// Reads one top-level object written by the store.
MPersistentComponent* ReadStoredObject(RWByteSource& source, const std::string& fileName) {
  RWFileStoreIStream stream(source);
  StoreReadScope scope(stream, fileName);
  return RWReadObjectAs<MPersistentComponent>(stream);
}

std::vector<uint8_t> WriteStoredObject(const RWCollectable& object, bool* ok) {
  RWVectorSink sink;
  RWFileStoreOStream stream(sink);
  RWWriteObject(stream, &object);
  *ok = stream.good();
  return sink.Take();
}

// Blocks at least this long (images, mostly) move between the object and the
// file without a buffer in between: their bytes are copied once each way.
constexpr uint32_t kInPlaceBytes = 256 * 1024;
// Kept free behind such a block, so that the object written back with
// settings grown a little still fits.
constexpr uint32_t kRewriteRoom = 4096;

// Counts what a write would produce.
class CountingSink : public RWByteSink {
 public:
  bool Write(const void*, size_t length) override {
    count_ += length;
    return true;
  }
  uint64_t Position() const override { return count_; }

 private:
  uint64_t count_ = 0;
};

// One block of the store file, read or written in place. Every transfer
// seeks first, so nothing else that moves the file's position can misplace it;
// nothing passes the block's end.
class BlockWindow : public RWByteSink, public RWByteSource {
 public:
  BlockWindow(RWFile& file, uint64_t start, uint64_t length) : file_(file), start_(start), length_(length) {}

  bool Write(const void* data, size_t length) override {
    if (length > length_ - position_) return false;
    if (length != 0 && (!file_.SeekTo(start_ + position_) || !file_.Write(data, length))) return false;
    position_ += length;
    return true;
  }
  bool Read(void* data, size_t length) override {
    if (length > length_ - position_) return false;
    if (length != 0 && (!file_.SeekTo(start_ + position_) || !file_.Read(data, length))) return false;
    position_ += length;
    return true;
  }
  int Peek() override {
    uint8_t byte = 0;
    if (!Read(&byte, 1)) return -1;
    --position_;
    return byte;
  }
  uint64_t Remaining() const override { return length_ - position_; }
  uint64_t Position() const override { return position_; }
  bool SeekTo(uint64_t position) override {
    if (position > length_) return false;
    position_ = position;
    return true;
  }

 private:
  RWFile& file_;
  uint64_t start_;
  uint64_t length_;
  uint64_t position_ = 0;
};

// The B-tree key of a record's block (as GRecord::GetKey spells it).
GDiskBTree::Key BlockKey(uint32_t sequence) { return GDiskBTree::HexKey(sequence); }

}  // namespace

// The bytes of one block on their way to or from the file, short of the size
// that moves in place: a longer object stops the write (Overflowed) and goes
// in place instead. Its room is kept from one block to the next while the
// store is open, so a stored or read object costs no allocation. The room is
// open to the stream: objects write a field at a time, and those fields go in
// inline; only growing calls Write. The bytes follow room for the block's
// length word (Block), so a written block reaches the file in one write.
class MPersistentCompositeOnDiskImp::BlockBuffer : public RWByteSink {
 public:
  static constexpr size_t kLimit = kInPlaceBytes - 1;
  static constexpr size_t kHead = GFileManager::kLengthWord;

  BlockBuffer() { Reserve(kFirstCapacity); }

  [[gnu::noinline]] bool Write(const void* data, size_t length) override {
    if (length > kLimit - Position()) {
      overflowed_ = true;
      return false;
    }
    Reserve(Position() + length);
    if (length != 0) std::memcpy(room_, data, length);
    room_ += length;
    return true;
  }
  uint64_t Position() const override { return static_cast<uint64_t>(room_ - Base()); }
  bool SeekTo(uint64_t position) override {
    if (position > Size()) return false;
    size_ = Size();
    room_ = Base() + position;
    return true;
  }
  void Reset() {
    room_ = Base();
    size_ = 0;
    overflowed_ = false;
  }
  // Room for `length` bytes (at most kLimit) to read into.
  uint8_t* Room(size_t length) {
    Reset();
    Reserve(length);
    return Base();
  }
  const uint8_t* Data() const { return Base(); }
  // kHead bytes for the caller's use, then the data.
  uint8_t* Block() { return bytes_.get(); }
  // The farthest position written.
  size_t Size() const { return std::max(size_, static_cast<size_t>(Position())); }
  bool Overflowed() const { return overflowed_; }

 private:
  static constexpr size_t kFirstCapacity = 4096 - kHead;

  uint8_t* Base() const { return bytes_.get() + kHead; }
  void Reserve(size_t needed) {
    if (needed <= capacity_ && bytes_ != nullptr) return;
    const size_t capacity = std::min(kLimit, std::max({needed, capacity_ * 2, kFirstCapacity}));
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(kHead + capacity);
    size_t position = 0;
    if (bytes_ != nullptr) {
      position = Position();
      size_ = Size();
      if (size_ != 0) std::memcpy(bytes.get() + kHead, Base(), size_);
    }
    bytes_ = std::move(bytes);
    capacity_ = capacity;
    room_ = Base() + position;
    roomEnd_ = Base() + capacity_;
  }

  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  // The farthest position reached as of the last seek or growth.
  size_t size_ = 0;
  bool overflowed_ = false;
};

namespace {

// What the object writes, in bytes; 0 when it cannot be written.
uint32_t StoredLength(const MPersistentComponent& object) {
  CountingSink counter;
  RWFileStoreOStream stream(counter);
  RWWriteObject(stream, &object);
  return stream.good() && counter.Position() <= INT32_MAX - kRewriteRoom ? static_cast<uint32_t>(counter.Position())
                                                                          : 0;
}

// An existing regular file of ours, not reached through a link.
bool IsOwnRegularFile(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// A job's private spool directory: a real directory of ours that nobody else
// may enter or write to (the page filters make one per document).
bool IsPrivateDirectory(const std::string& path, struct stat& info) {
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

// The private directory in a temporary one that a store name passed in last,
// by identity: the job's next page file there is checked with one look at the
// directory instead of resolving the temporary directories again. A directory
// cannot be in two places, so the same one is still where it was checked.
struct CheckedDirectory {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};
std::mutex gCheckedMutex;
CheckedDirectory gChecked;

bool IsCheckedDirectory(const std::string& path) {
  {
    std::lock_guard lock(gCheckedMutex);
    if (gChecked.path != path) return false;
  }
  struct stat info {};
  if (!IsPrivateDirectory(path, info)) return false;
  std::lock_guard lock(gCheckedMutex);
  return gChecked.path == path && gChecked.device == info.st_dev && gChecked.inode == info.st_ino;
}

void RememberCheckedDirectory(const std::string& path, const struct stat& info) {
  std::lock_guard lock(gCheckedMutex);
  try {
    gChecked.path = path;
    gChecked.device = info.st_dev;
    gChecked.inode = info.st_ino;
  } catch (const std::bad_alloc&) {
    gChecked = {};  // not remembered: the next name is checked in full
  }
}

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

// ---- MPersistentCompositeOnDiskImp ----------------------------------------------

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

MPersistentCompositeOnDiskImp::MPersistentCompositeOnDiskImp() = default;

MPersistentCompositeOnDiskImp::MPersistentCompositeOnDiskImp(const std::string& fileName, const int32_t& id)
    : MPersistentComponent(id), fileName_(fileName) {}

MPersistentCompositeOnDiskImp::MPersistentCompositeOnDiskImp(const MPersistentCompositeOnDiskImp& other)
    : MPersistentComponent(other), fileName_(other.fileName_) {}

MPersistentCompositeOnDiskImp::~MPersistentCompositeOnDiskImp() {
  std::lock_guard lock(StoreLock());
  CloseFile();
  DropClassSets(openedClassSets_);
  StoreFile* file = StoreTable().Find(fileName_);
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
  if (!MPersistentCompositeOnDisk::IsStoreStream(stream)) {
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
    RWMemorySource source(bytes);
    RWFileStoreIStream stream(source);
    GRecordRef index;
    {
      StoreReadScope scope(stream, fileName_);
      index.Reset(RWReadObjectAs<GRecordComposite>(stream));
    }
    if (!index || stream.fail()) return false;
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
  std::unique_ptr<BlockBuffer> buffer = std::move(buffer_);
  if (buffer == nullptr) buffer = std::make_unique<BlockBuffer>();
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
  StoreFile* found = StoreTable().Find(fileName_);
  if (found == nullptr || found->imp != this || GetError() != 0) {
    DropClassSets(opened);
    if (found != nullptr && found->imp == this) DropClassSets(found->classSets);
    return;
  }
  StoreFile& file = *found;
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
  std::unique_ptr<BlockBuffer> buffer = std::move(buffer_);
  if (buffer == nullptr) buffer = std::make_unique<BlockBuffer>();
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
    std::unique_ptr<BlockBuffer> buffer = std::move(buffer_);
    if (buffer == nullptr) buffer = std::make_unique<BlockBuffer>();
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

// ---- MPersistentCompositeOnDisk ---------------------------------------------------

bool MPersistentCompositeOnDisk::IsStoreStream(const RWvistream& stream) {
  return tInnermostRead != nullptr && &tInnermostRead->stream == &stream;
}

bool MPersistentCompositeOnDisk::IsStoreFileName(const std::string& name) {
  if (name.empty() || name.front() != '/' || name.find('\0') != std::string::npos) return false;
  size_t separator = name.find_last_of('/');
  std::string base = name.substr(separator + 1);
  if (base.empty() || base == "." || base == "..") return false;
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return false;
  // A job's held spool directory was checked when it was held.
  if (InHeldDirectory(name)) return true;
  std::string parent = separator == 0 ? "/" : name.substr(0, separator);
  if (IsCheckedDirectory(parent)) return true;
  std::string directory = CanonicalPath(parent);
  // In a temporary directory (the process's or a printer's) or directly
  // inside a private directory in one.
  if (factory->IsTempDirectory(directory)) return true;
  const size_t up = directory.find_last_of('/');
  struct stat info {};
  if (up == std::string::npos || !factory->IsTempDirectory(CanonicalPath(up == 0 ? "/" : directory.substr(0, up))) ||
      !IsPrivateDirectory(parent, info))
    return false;
  RememberCheckedDirectory(parent, info);
  return true;
}

MPersistentCompositeOnDisk::MPersistentCompositeOnDisk(int32_t deleteFlag) : deleteFlag_(deleteFlag) {}

MPersistentCompositeOnDisk::MPersistentCompositeOnDisk(const std::u16string& fileName, int32_t deleteFlag,
                                                       const int32_t& id)
    : MPersistentComponent(id), deleteFlag_(deleteFlag), mayCreate_(true) {
  std::string name;
  if (WideToMultiByte(fileName, name) == 0) name.clear();
  Bind(name);
  Open();
}

MPersistentCompositeOnDisk::MPersistentCompositeOnDisk(const MPersistentCompositeOnDisk& other)
    : MPersistentComponent(other),
      deleteFlag_(other.deleteFlag_),
      lastError_(other.lastError_),
      mayCreate_(other.mayCreate_) {
  Bind(other.file_);
  if (other.state_ == kOpen) Open();
}

MPersistentCompositeOnDisk::MPersistentCompositeOnDisk(const std::string& name, MParkedStoreFile& parked,
                                                       int32_t deleteFlag)
    : deleteFlag_(deleteFlag) {
  std::lock_guard lock(StoreLock());
  Bind(name);
  if (file_ == nullptr) return;
  // The file is ours: the spooling filter made it and kept it since.
  file_->created = true;
  if (file_->imp == nullptr && file_->classSets == nullptr) {
    file_->classSets = std::exchange(parked.classSets, nullptr);
    file_->closedSize = parked.closedSize;
    file_->nextSequence = parked.nextSequence;
  }
  DropClassSets(parked.classSets);
  parked = {};
}

bool MPersistentCompositeOnDisk::Park(MParkedStoreFile& parked) {
  std::lock_guard lock(StoreLock());
  if (state_ != kClosed || imp_ != nullptr || file_ == nullptr || lastError_ != 0) return false;
  StoreFile& file = *file_;
  if (file.handles != 1 || file.imp != nullptr || !file.created) return false;
  parked.classSets = std::exchange(file.classSets, nullptr);
  parked.closedSize = file.closedSize;
  parked.nextSequence = file.nextSequence;
  file_ = nullptr;
  StoreTable().Erase(file);
  return true;
}

void MPersistentCompositeOnDisk::DropParked(std::string_view name, MParkedStoreFile& parked) noexcept {
  std::lock_guard lock(StoreLock());
  std::string& room = NameRoom();
  if (!name.empty() && room.capacity() >= name.size()) {
    room.assign(name);
    RWFile::Remove(room);
  }
  DropClassSets(parked.classSets);
  parked = {};
}

bool MPersistentCompositeOnDisk::IsParkedSound(const std::string& name, const MParkedStoreFile& parked) {
  struct stat info {};
  const int held = StatInHeldDirectory(name, &info);
  if (held == kNotHeld) {
    if (::lstat(name.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return false;
  } else if (held != 0) {
    return false;
  }
  return S_ISREG(info.st_mode) && parked.classSets != nullptr && static_cast<uint64_t>(info.st_size) == parked.closedSize;
}

MPersistentCompositeOnDisk& MPersistentCompositeOnDisk::operator=(const MPersistentCompositeOnDisk& other) {
  if (this == &other || (imp_ != nullptr && imp_ == other.imp_)) return *this;
  std::lock_guard lock(StoreLock());
  Close();
  Unbind();
  MPersistentComponent::operator=(other);
  deleteFlag_ = other.deleteFlag_;
  lastError_ = other.lastError_;
  mayCreate_ = other.mayCreate_;
  Bind(other.file_);
  if (other.state_ == kOpen) Open();
  return *this;
}

MPersistentCompositeOnDisk::~MPersistentCompositeOnDisk() {
  std::lock_guard lock(StoreLock());
  Close();
  Unbind();
}

void MPersistentCompositeOnDisk::Bind(const std::string& name) {
  if (name.empty()) return;
  std::lock_guard lock(StoreLock());
  if (NameRoom().capacity() < name.size()) NameRoom().reserve(name.size());
  StoreFile& file = StoreTable().Get(name);
  ++file.handles;
  file_ = &file;
}

void MPersistentCompositeOnDisk::Bind(StoreFileEntry* file) {
  if (file == nullptr) return;
  std::lock_guard lock(StoreLock());
  ++file->handles;
  file_ = file;
}

void MPersistentCompositeOnDisk::Unbind() {
  if (file_ == nullptr) return;
  std::lock_guard lock(StoreLock());
  StoreFile& file = *std::exchange(file_, nullptr);
  if (file.handles > 0) --file.handles;
  if (deleteFlag_ == 1) file.deleteWhenUnused = true;
  SettleStoreFile(file);
}

std::string MPersistentCompositeOnDisk::GetFileName() const { return file_ != nullptr ? file_->Name() : std::string(); }

void MPersistentCompositeOnDisk::Open() {
  std::lock_guard lock(StoreLock());
  if (state_ == kOpen) return;
  state_ = kOpen;
  // The name is checked once while the table knows the file: the checks
  // resolve the temporary and the private directory, which costs far more
  // than opening a spooled page again.
  const bool checked = file_ != nullptr && file_->nameChecked;
  const std::string name = GetFileName();
  if (!checked && !IsStoreFileName(name)) {
    // Not a name for a store file: a store without a file, failed from the start.
    imp_ = new MPersistentCompositeOnDiskImp(name, GetId());
    AddReference(imp_);
    imp_->OpenFile(MPersistentCompositeOnDiskImp::OpenMode::kRefused);
    return;
  }
  StoreFile& file = *file_;  // a store file name is never empty
  file.nameChecked = true;
  if (file.imp != nullptr) {
    imp_ = file.imp;
    AddReference(imp_);
    return;
  }
  // The table knows the implementation before it reads the file, so that a
  // handle on the same file restored from its index shares it.
  imp_ = new MPersistentCompositeOnDiskImp(name, GetId());
  AddReference(imp_);
  file.imp = imp_;
  // The open store answers for its records from now on.
  imp_->TakeClosedClasses(std::exchange(file.classSets, nullptr), file.closedSize);
  // Only a file that a store of this process created is ever opened again;
  // a handle that may not create one fails without touching the path.
  using OpenMode = MPersistentCompositeOnDiskImp::OpenMode;
  OpenMode mode = file.created ? OpenMode::kExisting : mayCreate_ ? OpenMode::kCreate : OpenMode::kRefused;
  if (mode == OpenMode::kCreate) file.created = true;
  bool opened = imp_->OpenFile(mode);
  // A failed exclusive create found someone else's file: it is not ours.
  if (mode == OpenMode::kCreate && !opened && !imp_->HasFile()) file.created = false;
}

void MPersistentCompositeOnDisk::Close() {
  std::lock_guard lock(StoreLock());
  if (state_ == kClosed) return;
  state_ = kClosed;
  if (imp_ != nullptr) {
    // The last holder's close writes the index: its outcome is this close's.
    if (imp_->GetReferenceCount() == 0) imp_->CloseFile();
    lastError_ = imp_->GetError();
  }
  ReleaseImp(imp_);
}

bool MPersistentCompositeOnDisk::SurelyLacks(RWClassID id) const {
  std::lock_guard lock(StoreLock());
  const StoreFile* facts = ClosedFacts(state_, file_);
  return facts != nullptr && !std::binary_search(facts->classSets->classes.begin(), facts->classSets->classes.end(), id);
}

bool MPersistentCompositeOnDisk::SurelyPlainAtTop(RWClassID id, uint32_t* nextSequence, bool* present) const {
  std::lock_guard lock(StoreLock());
  const StoreFile* facts = ClosedFacts(state_, file_);
  if (facts == nullptr || std::binary_search(facts->classSets->deep.begin(), facts->classSets->deep.end(), id))
    return false;
  *nextSequence = facts->nextSequence;
  if (present != nullptr) *present = std::binary_search(facts->classSets->classes.begin(), facts->classSets->classes.end(), id);
  return true;
}

uint64_t MPersistentCompositeOnDisk::ClosedSize() const {
  std::lock_guard lock(StoreLock());
  const StoreFile* facts = ClosedFacts(state_, file_);
  return facts != nullptr ? facts->closedSize : 0;
}

void MPersistentCompositeOnDisk::SetPacking(bool packing) {
  std::lock_guard lock(StoreLock());
  if (imp_ != nullptr) imp_->SetPacking(packing);
}

bool MPersistentCompositeOnDisk::IsClosedSound() const {
  std::lock_guard lock(StoreLock());
  const StoreFile* facts = ClosedFacts(state_, file_);
  if (facts == nullptr) return false;
  struct stat info {};
  const std::string& name = SpeltName(*file_);
  const int held = StatInHeldDirectory(name, &info);
  if (held == kNotHeld) {
    if (::lstat(name.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return false;
  } else if (held != 0) {
    return false;
  }
  return S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == facts->closedSize;
}

MPersistentCompositeOnDiskImp* MPersistentCompositeOnDisk::GetImp() {
  std::lock_guard lock(StoreLock());
  if (state_ != kOpen) Open();
  return imp_;
}

int32_t MPersistentCompositeOnDisk::GetError() {
  std::lock_guard lock(StoreLock());
  if (state_ == kOpen && imp_ != nullptr) lastError_ = imp_->GetError();
  return lastError_;
}

uint32_t MPersistentCompositeOnDisk::binaryStoreSize() const {
  const size_t length = file_ != nullptr ? file_->directory->size() + file_->base->size() : 0;
  return MPersistentComponent::binaryStoreSize() + static_cast<uint32_t>(length) + 16;
}

void MPersistentCompositeOnDisk::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion << state_ << GetFileName() << deleteFlag_;
}

void MPersistentCompositeOnDisk::restoreGuts(RWvistream& stream) {
  if (!IsStoreStream(stream)) {
    stream.setFail();
    return;
  }
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail()) return;
  uint32_t version = 0;
  int32_t state = kClosed;
  std::string name;
  int32_t deleteFlag = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version != kVersion) {
    stream.setFail();
    return;
  }
  stream >> state >> name >> deleteFlag;
  if (stream.fail()) return;
  if (IsBeingRead(name)) {
    stream.setFail();
    return;
  }
  std::lock_guard lock(StoreLock());
  Close();
  Unbind();
  deleteFlag_ = deleteFlag;
  mayCreate_ = false;
  Bind(name);
  if (state == kOpen) Open();
}

bool MPersistentCompositeOnDisk::IsDeepEqual(const MPersistentComponent* other) const {
  auto* that = dynamic_cast<const MPersistentCompositeOnDisk*>(other);
  return that != nullptr && that->isA() == isA() && that->file_ == file_ && that->state_ == state_ &&
         that->imp_ == imp_ && that->deleteFlag_ == deleteFlag_;
}

void MPersistentCompositeOnDisk::Store(MPersistentComponent* object) { StoreReportingError(object); }

// Every command of a spooled page passes here: the lock is taken once for
// the store and its error status.
int32_t MPersistentCompositeOnDisk::StoreReportingError(MPersistentComponent* object) {
  GCountedRef hold(object);  // frees an object that nobody else holds
  std::lock_guard lock(StoreLock());
  if (state_ != kOpen) Open();
  if (state_ != kOpen || imp_ == nullptr) return lastError_;
  imp_->StoreObjectLocked(object, false);
  lastError_ = imp_->GetError();
  return lastError_;
}

void MPersistentCompositeOnDisk::StoreAlternate(MPersistentComponent* object) { Store(object); }

void MPersistentCompositeOnDisk::TakeEqual(GCountedPtr& out, const MPersistentComponent* object) {
  std::lock_guard lock(StoreLock());
  out.Release();
  if (MPersistentCompositeOnDiskImp* imp = GetImp()) imp->TakeEqual(out, object);
}

void MPersistentCompositeOnDisk::TakeById(GCountedPtr& out, const int32_t& id) {
  std::lock_guard lock(StoreLock());
  out.Release();
  if (MPersistentCompositeOnDiskImp* imp = GetImp()) imp->TakeById(out, id);
}

void MPersistentCompositeOnDisk::TakeByClassId(GCountedPtr& out, RWClassID id) {
  std::lock_guard lock(StoreLock());
  out.Release();
  if (MPersistentCompositeOnDiskImp* imp = GetImp()) imp->TakeByClassId(out, id);
}

int MPersistentCompositeOnDisk::ReplaceStoredById(const int32_t& id, MPersistentComponent* object) {
  GCountedRef hold(object);
  std::lock_guard lock(StoreLock());
  MPersistentCompositeOnDiskImp* imp = GetImp();
  return imp != nullptr ? imp->ReplaceStoredById(id, object) : 0;
}

int MPersistentCompositeOnDisk::ReplaceStoredByClassId(RWClassID id, MPersistentComponent* object) {
  GCountedRef hold(object);
  std::lock_guard lock(StoreLock());
  MPersistentCompositeOnDiskImp* imp = GetImp();
  return imp != nullptr ? imp->ReplaceStoredByClassId(id, object) : 0;
}

int MPersistentCompositeOnDisk::ReplaceEqual(const MPersistentComponent* old, MPersistentComponent* object) {
  GCountedRef hold(object);
  std::lock_guard lock(StoreLock());
  MPersistentCompositeOnDiskImp* imp = GetImp();
  return imp != nullptr ? imp->ReplaceEqual(old, object) : 0;
}

void MPersistentCompositeOnDisk::Clear() {
  std::lock_guard lock(StoreLock());
  if (MPersistentCompositeOnDiskImp* imp = GetImp()) imp->Clear();
}

void MPersistentCompositeOnDisk::PeekById(GCountedPtr& out, int32_t id) {
  std::lock_guard lock(StoreLock());
  out.Release();
  if (MPersistentCompositeOnDiskImp* imp = GetImp()) imp->PeekById(out, id);
}

void MPersistentCompositeOnDisk::PeekByClassId(GCountedPtr& out, RWClassID id) {
  std::lock_guard lock(StoreLock());
  out.Release();
  if (MPersistentCompositeOnDiskImp* imp = GetImp()) imp->PeekByClassId(out, id);
}

void MPersistentCompositeOnDisk::PeekEqual(GCountedPtr& out, const MPersistentComponent* object) {
  std::lock_guard lock(StoreLock());
  out.Release();
  if (MPersistentCompositeOnDiskImp* imp = GetImp()) imp->PeekEqual(out, object);
}

uint32_t MPersistentCompositeOnDisk::Count() const {
  std::lock_guard lock(StoreLock());
  MPersistentCompositeOnDiskImp* imp = const_cast<MPersistentCompositeOnDisk*>(this)->GetImp();
  return imp != nullptr ? imp->Count() : 0;
}

MComponentIterator* MPersistentCompositeOnDisk::CreateIterator() { return new MPersistentCompositeOnDiskIterator(*this); }

// ---- MPersistentCompositeOnDiskIterator ---------------------------------------

MPersistentCompositeOnDiskIterator::MPersistentCompositeOnDiskIterator(MPersistentCompositeOnDisk& store) {
  std::lock_guard lock(StoreLock());
  imp_ = store.GetImp();
  AddReference(imp_);
}

MPersistentCompositeOnDiskIterator::~MPersistentCompositeOnDiskIterator() {
  current_.Release();
  ReleaseImp(imp_);
}

bool MPersistentCompositeOnDiskIterator::Advance() {
  current_.Release();
  if (imp_ == nullptr) return false;
  std::lock_guard lock(StoreLock());
  ++position_;
  // A record whose object cannot be read yields nothing but keeps its place.
  while (position_ < imp_->TopLevelCount()) {
    if (imp_->PeekAtLocked(position_, current_)) return true;
    if (imp_->GetError() != 0) break;
    ++position_;
  }
  position_ = imp_->TopLevelCount();
  return false;
}

const GRecord* MPersistentCompositeOnDiskIterator::CurrentRecord() const {
  if (imp_ == nullptr) return nullptr;
  std::lock_guard lock(StoreLock());
  return position_ < imp_->TopLevelCount() ? imp_->TopLevelRecord(position_) : nullptr;
}

namespace {

bool RecordMayHold(GRecord& record, std::span<const RWClassID> ids) {
  if (record.isA() == GRecordProxy::kClassId) return true;
  if (std::find(ids.begin(), ids.end(), record.GetClassId()) != ids.end()) return true;
  GRecordComposite* composite = record.AsComposite();
  for (uint32_t i = 0; composite != nullptr && i < composite->CountChildren(); ++i)
    if (RecordMayHold(*composite->ChildAt(i), ids)) return true;
  return false;
}

}  // namespace

bool MPersistentCompositeOnDiskIterator::MayHold(const GRecord& record, std::span<const RWClassID> ids) {
  // AsComposite, which the walk below needs, only looks.
  return RecordMayHold(const_cast<GRecord&>(record), ids);
}

void MPersistentCompositeOnDiskIterator::TopLevelSequences(std::vector<uint32_t>& out) const {
  out.clear();
  if (imp_ == nullptr) return;
  std::lock_guard lock(StoreLock());
  out.reserve(imp_->TopLevelCount());
  for (size_t i = 0; i < imp_->TopLevelCount(); ++i) out.push_back(imp_->TopLevelRecord(i)->GetSequence());
}

void MPersistentCompositeOnDiskIterator::TakeCurrent(GCountedPtr& out) {
  out.Release();
  if (imp_ == nullptr || !current_) return;
  std::lock_guard lock(StoreLock());
  if (imp_->TakeAt(position_, out)) --position_;
  current_.Release();
}

int MPersistentCompositeOnDiskIterator::ReplaceCurrent(MPersistentComponent* object) {
  GCountedRef hold(object);
  if (imp_ == nullptr || object == nullptr || position_ >= imp_->TopLevelCount()) return 0;
  std::lock_guard lock(StoreLock());
  if (imp_->ReplaceAt(position_, object) == 0) return 0;
  current_.Assign(object);
  return 1;
}
