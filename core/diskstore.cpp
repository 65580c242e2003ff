/*
 * Forwards component operations to an implementation object that handles on the same file share
 * through a table entry counting them. A handle is bound to its entry first and then opened, which
 * creates the implementation or joins the present one; operations on stored objects open a closed
 * handle on demand. While the file is closed, its entry may hold facts about the contents, which
 * let a closed handle answer some questions without opening it and which can be parked outside the
 * table. A handle must close before it unbinds. The iterator holds its own reference, so the
 * implementation outlives a handle that closes during a walk.
 */
#include "core/diskstore.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/storeblocks.h"
#include "core/storefiletable.h"
#include "core/stringconv.h"
#include "platform/classlib/rwfile.h"

PRN_REGISTER_CLASS(MPersistentCompositeOnDisk);

namespace {

// Drops a reference to an implementation under the store lock.
void ReleaseImp(MPersistentCompositeOnDiskImp*& imp) {
  if (imp == nullptr) return;
  std::lock_guard lock(StoreLock());
  MPersistentCompositeOnDiskImp* old = imp;
  // Cleared before the release, so the caller's pointer never refers to an implementation that the
  // release has destroyed.
  imp = nullptr;
  ReleaseReference(old);
}

// What a closed handle's file held at its last close, while nothing has
// opened it since; null when that is not known. Called under the store lock.
const StoreFileEntry* ClosedFacts(int32_t state, const StoreFileEntry* file) {
  if (state == MPersistentCompositeOnDisk::kOpen || file == nullptr) return nullptr;
  // Another handle may have the file open although this one is closed, and opening moves classSets
  // out of the entry. In both cases the entry no longer describes the file.
  if (file->imp != nullptr || file->classSets == nullptr) return nullptr;
  return file;
}

}  // namespace

// ---- MPersistentCompositeOnDisk ---------------------------------------------------

bool MPersistentCompositeOnDisk::IsStoreStream(const RWvistream& stream) { return IsStoreReadStream(stream); }

bool MPersistentCompositeOnDisk::IsStoreFileName(const std::string& name) { return IsStoreFilePath(name); }

MPersistentCompositeOnDisk::MPersistentCompositeOnDisk(int32_t deleteFlag) : deleteFlag_(deleteFlag) {}

MPersistentCompositeOnDisk::MPersistentCompositeOnDisk(const std::u16string& fileName, int32_t deleteFlag,
                                                       const int32_t& id)
    : MPersistentComponent(id), deleteFlag_(deleteFlag), mayCreate_(true) {
  std::string name;
  // A name that cannot be converted is treated as empty: Bind then leaves file_ null, and Open
  // gives the handle a refused implementation whose error GetError reports.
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
  // With a shared entry, Open finds the implementation that other set there and only adds a
  // reference. If other's name was turned down, the copy gets a refused implementation of its own.
  if (other.state_ == kOpen) Open();
}

MPersistentCompositeOnDisk::MPersistentCompositeOnDisk(const std::string& name, MParkedStoreFile& parked,
                                                       int32_t deleteFlag)
    : deleteFlag_(deleteFlag) {
  std::lock_guard lock(StoreLock());
  // Binding may allocate and throw, so it comes before anything is moved out of parked.
  Bind(name);
  if (file_ == nullptr) return;
  // The file is ours: the spooling filter made it and kept it since.
  file_->created = true;
  // The parked facts go in only when the entry has neither an open implementation nor facts of its
  // own. Otherwise the entry's state wins and the parked sets are dropped below.
  if (file_->imp == nullptr && file_->classSets == nullptr) {
    file_->classSets = std::exchange(parked.classSets, nullptr);
    file_->closedSize = parked.closedSize;
    file_->nextSequence = parked.nextSequence;
  }
  DropClassSets(parked.classSets);
  // Ownership of the class sets has ended here, either moved or dropped; clearing the rest keeps
  // the holder from using or dropping them again.
  parked = {};
}

bool MPersistentCompositeOnDisk::Park(MParkedStoreFile& parked) {
  std::lock_guard lock(StoreLock());
  if (state_ != kClosed || imp_ != nullptr || file_ == nullptr || lastError_ != 0) return false;
  StoreFileEntry& file = *file_;
  // The one handle counted is this one. With a second handle on the file, erasing the entry would
  // leave that handle's file_ dangling.
  if (file.handles != 1 || file.imp != nullptr || !file.created) return false;
  // Overwrites parked without dropping what it held, so it must come in empty. The sets may be
  // null when the last close left no facts; IsParkedSound then answers false.
  parked.classSets = std::exchange(file.classSets, nullptr);
  parked.closedSize = file.closedSize;
  parked.nextSequence = file.nextSequence;
  // Cleared directly, not through Unbind, which would pass on the delete flag and settle the
  // entry, and so could delete the file that parking is meant to keep.
  file_ = nullptr;
  StoreTable().Erase(file);
  return true;
}

void MPersistentCompositeOnDisk::DropParked(std::string_view name, MParkedStoreFile& parked) noexcept {
  std::lock_guard lock(StoreLock());
  std::string& room = NameRoom();
  // Assigning within the existing capacity allocates nothing, which noexcept relies on. After Bind
  // has seen a 60-character name, any parked name of up to 60 characters fits; a longer one would
  // leave its file in place.
  if (!name.empty() && room.capacity() >= name.size()) {
    room.assign(name);
    RWFile::Remove(room);
  }
  DropClassSets(parked.classSets);
  parked = {};
}

bool MPersistentCompositeOnDisk::IsParkedSound(const std::string& name, const MParkedStoreFile& parked) {
  // Without class sets the recorded size proves nothing, so the file is not even looked at.
  return parked.classSets != nullptr && IsOwnFileOfSize(name, parked.closedSize);
}

MPersistentCompositeOnDisk& MPersistentCompositeOnDisk::operator=(const MPersistentCompositeOnDisk& other) {
  if (this == &other || (imp_ != nullptr && imp_ == other.imp_)) return *this;
  std::lock_guard lock(StoreLock());
  Close();
  // Must come before the new flag is copied: Unbind reads deleteFlag_ to decide the fate of the
  // old file. If both handles name one file, other's own count keeps the entry in use meanwhile.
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
  // Held over both steps, so no other thread can act on the entry between the close and the drop
  // in its handle count.
  std::lock_guard lock(StoreLock());
  Close();
  Unbind();
}

void MPersistentCompositeOnDisk::Bind(const std::string& name) {
  if (name.empty()) return;
  std::lock_guard lock(StoreLock());
  // Room for the name is made here, where an allocation may still fail, so that DropParked need
  // not allocate. The count is raised only after both steps that can throw.
  if (NameRoom().capacity() < name.size()) NameRoom().reserve(name.size());
  StoreFileEntry& file = StoreTable().Get(name);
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
  StoreFileEntry& file = *std::exchange(file_, nullptr);
  if (file.handles > 0) --file.handles;
  // The flag passes to the entry and stays there. If one of three handles carries 1 and unbinds
  // first, the file remains until the other two have gone, whatever their own flags say.
  if (deleteFlag_ == 1) file.deleteWhenUnused = true;
  SettleStoreFile(file);
}

std::string MPersistentCompositeOnDisk::GetFileName() const { return file_ != nullptr ? file_->Name() : std::string(); }

void MPersistentCompositeOnDisk::Open() {
  std::lock_guard lock(StoreLock());
  if (state_ == kOpen) return;
  // Set even when the file is then refused or fails to open: the error stays with the
  // implementation, and later calls do not try again until the handle has been closed.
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
  StoreFileEntry& file = *file_;  // a store file name is never empty
  file.nameChecked = true;
  // Joining an open store needs no permission to create, so mayCreate_ is not asked here.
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
  // A handle with mayCreate_ set still gets kExisting once the file is marked as created: a second
  // exclusive create would fail on the file already there. A restored handle on an unmarked file
  // gets kRefused.
  OpenMode mode = file.created ? OpenMode::kExisting : mayCreate_ ? OpenMode::kCreate : OpenMode::kRefused;
  if (mode == OpenMode::kCreate) file.created = true;
  // If the open fails but HasFile is true, the file was made all the same; created then stays set
  // and the file still counts as this process's own.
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
    // Read after CloseFile, to include a failed index write, and before ReleaseImp, which may
    // destroy the implementation.
    lastError_ = imp_->GetError();
  }
  ReleaseImp(imp_);
}

bool MPersistentCompositeOnDisk::SurelyLacks(RWClassID id) const {
  std::lock_guard lock(StoreLock());
  const StoreFileEntry* facts = ClosedFacts(state_, file_);
  // The binary search needs classes to be sorted. Unknown facts give false, which tells the caller
  // nothing about the file.
  return facts != nullptr && !std::binary_search(facts->classSets->classes.begin(), facts->classSets->classes.end(), id);
}

bool MPersistentCompositeOnDisk::SurelyPlainAtTop(RWClassID id, uint32_t* nextSequence, bool* present) const {
  std::lock_guard lock(StoreLock());
  const StoreFileEntry* facts = ClosedFacts(state_, file_);
  // A class in deep has an object somewhere other than as a plain top-level record. A class in
  // neither list gives true with *present false; one only in classes gives true with *present
  // true. On false, neither output is written.
  if (facts == nullptr || std::binary_search(facts->classSets->deep.begin(), facts->classSets->deep.end(), id))
    return false;
  *nextSequence = facts->nextSequence;
  if (present != nullptr) *present = std::binary_search(facts->classSets->classes.begin(), facts->classSets->classes.end(), id);
  return true;
}

uint64_t MPersistentCompositeOnDisk::ClosedSize() const {
  std::lock_guard lock(StoreLock());
  const StoreFileEntry* facts = ClosedFacts(state_, file_);
  return facts != nullptr ? facts->closedSize : 0;
}

void MPersistentCompositeOnDisk::SetPacking(bool packing) {
  std::lock_guard lock(StoreLock());
  // The setting lives in the implementation, so a call on a closed handle has no effect and is not
  // remembered for the next Open.
  if (imp_ != nullptr) imp_->SetPacking(packing);
}

bool MPersistentCompositeOnDisk::IsClosedSound() const {
  std::lock_guard lock(StoreLock());
  const StoreFileEntry* facts = ClosedFacts(state_, file_);
  return facts != nullptr && IsOwnFileOfSize(SpeltName(*file_), facts->closedSize);
}

// Adds no reference for the caller. The methods here keep the lock while they use the pointer, so
// that no other thread can close the handle meanwhile; the iterator takes a reference instead.
MPersistentCompositeOnDiskImp* MPersistentCompositeOnDisk::GetImp() {
  std::lock_guard lock(StoreLock());
  if (state_ != kOpen) Open();
  return imp_;
}

int32_t MPersistentCompositeOnDisk::GetError() {
  std::lock_guard lock(StoreLock());
  // A closed handle answers with the error its last close saved, since the implementation that
  // held it may be gone.
  if (state_ == kOpen && imp_ != nullptr) lastError_ = imp_->GetError();
  return lastError_;
}

uint32_t MPersistentCompositeOnDisk::binaryStoreSize() const {
  const size_t length = file_ != nullptr ? file_->directory->size() + file_->base->size() : 0;
  return MPersistentComponent::binaryStoreSize() + static_cast<uint32_t>(length) + 16;
}

void MPersistentCompositeOnDisk::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  // restoreGuts reads these four values in the same order and accepts only an equal kVersion, so
  // the two must change together. mayCreate_ is left out on purpose of the format: a restored
  // handle sets it to false.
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
  // Read into locals, so that a failed stream or a refused name leaves the handle's present file
  // bound and its state as it was.
  stream >> state >> name >> deleteFlag;
  if (stream.fail()) return;
  // A record could name the very file it is being read from. Such a handle fails here, before
  // anything is closed or rebound.
  if (IsBeingRead(name)) {
    stream.setFail();
    return;
  }
  std::lock_guard lock(StoreLock());
  Close();
  // Uses the old delete flag, so it must stay ahead of the assignment below.
  Unbind();
  deleteFlag_ = deleteFlag;
  // Must be set before Open, which then either reopens a file marked as created or refuses; a name
  // read from a stream never creates one.
  mayCreate_ = false;
  Bind(name);
  if (state == kOpen) Open();
}

bool MPersistentCompositeOnDisk::IsDeepEqual(const MPersistentComponent* other) const {
  // Compares the handles, not the stored objects. Handles on one file share its table entry, so
  // equal pointers stand for equal names; an open and a closed handle on the same file are
  // unequal.
  auto* that = dynamic_cast<const MPersistentCompositeOnDisk*>(other);
  return that != nullptr && that->isA() == isA() && that->file_ == file_ && that->state_ == state_ &&
         that->imp_ == imp_ && that->deleteFlag_ == deleteFlag_;
}

void MPersistentCompositeOnDisk::Store(MPersistentComponent* object) { StoreReportingError(object); }

// Every command of a spooled page passes here: the lock is taken once for
// the store and its error status.
int32_t MPersistentCompositeOnDisk::StoreReportingError(MPersistentComponent* object) {
  GCountedRef hold(object);  // frees an object that nobody else holds
  // Declared after hold, so this guard ends first and an object that nobody else holds is freed
  // after it. The same order is used in the replace methods.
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
  // Emptied first, so a search without a match leaves out null and not its former object. The
  // caller must hold object by something other than out, as the search still reads it.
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
  // Needed even when nothing is replaced: a new object that nobody else holds is freed on that
  // path too.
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
  // Counting may open the store, which changes state_ and imp_, so this const call can touch the
  // disk.
  MPersistentCompositeOnDiskImp* imp = const_cast<MPersistentCompositeOnDisk*>(this)->GetImp();
  return imp != nullptr ? imp->Count() : 0;
}

MComponentIterator* MPersistentCompositeOnDisk::CreateIterator() { return new MPersistentCompositeOnDiskIterator(*this); }

// ---- MPersistentCompositeOnDiskIterator ---------------------------------------

MPersistentCompositeOnDiskIterator::MPersistentCompositeOnDiskIterator(MPersistentCompositeOnDisk& store) {
  // Covers both steps: without it another thread could close the handle and free the
  // implementation before the reference is added.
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
  // The start value is the largest size_t, so the first advance wraps to 0.
  ++position_;
  // A record whose object cannot be read yields nothing but keeps its place.
  while (position_ < imp_->TopLevelCount()) {
    if (imp_->PeekAtLocked(position_, current_)) return true;
    // A record that merely yields no object is passed over, but an error flagged by the store ends
    // the walk.
    if (imp_->GetError() != 0) break;
    ++position_;
  }
  // Resting at the count makes CurrentRecord answer null after the end.
  position_ = imp_->TopLevelCount();
  return false;
}

const GRecord* MPersistentCompositeOnDiskIterator::CurrentRecord() const {
  if (imp_ == nullptr) return nullptr;
  std::lock_guard lock(StoreLock());
  // The lock ends with this call and the record belongs to the implementation, so the pointer is
  // good only while the record stays in the store.
  return position_ < imp_->TopLevelCount() ? imp_->TopLevelRecord(position_) : nullptr;
}

namespace {

bool RecordMayHold(GRecord& record, std::span<const RWClassID> ids) {
  // A proxy's contents cannot be judged from the record, so the answer is a cautious true. Only
  // false is certain.
  if (record.isA() == GRecordProxy::kClassId) return true;
  if (std::find(ids.begin(), ids.end(), record.GetClassId()) != ids.end()) return true;
  // Null for a record without children, which ends the loop before its first step.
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
  // Without a loaded object, as after Step::kBefore, nothing is taken.
  if (imp_ == nullptr || !current_) return;
  std::lock_guard lock(StoreLock());
  // Later records move down one place. After taking record 2, the former record 3 is at 2;
  // stepping back to 1 lets the next advance reach it. Taking record 0 wraps to the start value,
  // which the next advance turns into 0 again.
  if (imp_->TakeAt(position_, out)) --position_;
  current_.Release();
}

int MPersistentCompositeOnDiskIterator::ReplaceCurrent(MPersistentComponent* object) {
  GCountedRef hold(object);
  if (imp_ == nullptr || object == nullptr || position_ >= imp_->TopLevelCount()) return 0;
  std::lock_guard lock(StoreLock());
  // A failed replacement leaves both the place and the current object as they were.
  if (imp_->ReplaceAt(position_, object) == 0) return 0;
  current_.Assign(object);
  return 1;
}
