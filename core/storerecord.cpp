/*
 * Searches, counts and streams the tree of records that stands for the objects in an on-disk
 * store. The named take, peek and replace calls fill a GRecordSearch and hand it to the virtual
 * Search, which tests a record's own fields and then, in composites and proxies, what lies below.
 * The matching record calls the store to load or replace its object, and the outcome travels back
 * up so that the composite holding the record can remove or swap it. In streams the base part
 * comes first, so the size, save and restore methods of a class have to change together.
 */
#include "core/storerecord.h"

#include <cstdio>
#include <cstring>

#include "core/diskstore.h"
#include "platform/classlib/rwobjectwriter.h"

PRN_REGISTER_CLASS(GRecord);
PRN_REGISTER_CLASS(GRecordProxy);
PRN_REGISTER_CLASS(GRecordComposite);

// ---- GRecordRef -----------------------------------------------------------------

GRecordRef& GRecordRef::operator=(const GRecordRef& other) {
  Reset(other.record_);
  return *this;
}

GRecordRef& GRecordRef::operator=(GRecordRef&& other) noexcept {
  if (this != &other) {
    // The old record is parked in a local and dropped only at the end of this block. If `other`
    // sits inside the old record, say in its child list, it is emptied before that list can be
    // destroyed.
    GRecordRef old(std::move(*this));
    record_ = std::exchange(other.record_, nullptr);
  }
  return *this;
}

void GRecordRef::Reset(GRecord* record) {
  if (record == record_) return;
  // The new record is held before the old one is dropped: when the old record is the only holder
  // of the new one, dropping first would delete both.
  if (record != nullptr) record->count_.fetch_add(1, std::memory_order_relaxed);
  GRecord* old = record_;
  record_ = record;
  Drop(old);
}

// ---- GRecord ----------------------------------------------------------------------

GRecord::GRecord(const MPersistentComponent& object)
    : classId_(object.isA()), serial_(object.GetSerialNumber()), id_(object.GetId()) {}

// The count is left out on purpose: a copy starts at -1, held by nobody, however many holders the
// original has. The sequence number is copied, so both records give the same key.
GRecord::GRecord(const GRecord& other)
    : RWCollectable(other),
      classId_(other.classId_),
      serial_(other.serial_),
      id_(other.id_),
      sequence_(other.sequence_) {}

GRecord::~GRecord() = default;

// As for components: a record nobody holds yet is reachable by no other
// thread, so the reader's first hold is a plain store.
bool GRecord::ReaderHold() const {
  // The count is one less than the number of holds: -1 for none, 0 for one, 1 for two.
  if (count_.load(std::memory_order_relaxed) == -1)
    count_.store(0, std::memory_order_relaxed);
  else
    count_.fetch_add(1);
  return true;
}

// True when the last hold goes, that is when the count was 0 and falls to -1. Nothing is deleted
// here, unlike in GRecordRef::Drop; the caller learns it from the result.
bool GRecord::ReaderDrop() const { return count_.fetch_sub(1) == 0; }

uint32_t GRecord::binaryStoreSize() const { return RWCollectable::binaryStoreSize() + kFieldBytes; }

void GRecord::saveGuts(RWvostream& stream) const {
  RWCollectable::saveGuts(stream);
  uint8_t bytes[kFieldBytes];
  PutFields(bytes);
  // The field-by-field path below must keep the order of PutFields, since restoreGuts reads single
  // fields whichever path wrote them.
  if (stream.PutInRoom(bytes, sizeof bytes)) return;
  stream << kVersion << classId_ << static_cast<uint32_t>(serial_) << static_cast<uint32_t>(id_) << sequence_;
}

// The fields are packed without padding: version at 0, class id at 4, serial number at 6, id at
// 10, sequence number at 14, which ends at 18, the value of kFieldBytes. `bytes` must have room
// for all of them.
void GRecord::PutFields(uint8_t* bytes) const {
  const uint32_t version = kVersion;
  std::memcpy(bytes, &version, 4);
  std::memcpy(bytes + 4, &classId_, 2);
  std::memcpy(bytes + 6, &serial_, 4);
  std::memcpy(bytes + 10, &id_, 4);
  std::memcpy(bytes + 14, &sequence_, 4);
}

bool GRecord::TakeFields(const uint8_t* bytes) {
  uint32_t version = 0;
  std::memcpy(&version, bytes, 4);
  // Tested before any member is written, so a refused record keeps its old values.
  if (version != kVersion) return false;
  std::memcpy(&classId_, bytes + 4, 2);
  std::memcpy(&serial_, bytes + 6, 4);
  std::memcpy(&id_, bytes + 10, 4);
  std::memcpy(&sequence_, bytes + 14, 4);
  return true;
}

void GRecord::restoreGuts(RWvistream& stream) {
  RWCollectable::restoreGuts(stream);
  uint32_t version = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version != kVersion) {
    // The fields that follow could not be read in step.
    stream.setFail();
    return;
  }
  uint32_t serial = 0;
  uint32_t id = 0;
  // A failure in these reads is not tested here but stays in the stream; the overrides check for
  // it before they read their own part.
  stream >> classId_ >> serial >> id >> sequence_;
  serial_ = static_cast<int32_t>(serial);
  id_ = static_cast<int32_t>(id);
}

// A plain record has no children and takes no hold on the argument; GRecordComposite overrides
// this.
void GRecord::AddChild(GRecord*) {}

std::string GRecord::GetKey() const {
  char text[16];
  // A 32-bit number needs at most 8 digits and the terminator, so the text always fits. Sequence
  // 300 gives "12c" and 0 gives "0".
  std::snprintf(text, sizeof text, "%x", sequence_);
  return text;
}

// A serial number is compared by value alone, so a record made from a copy of the sought object
// matches too. Class ids travel in the wider `key` and are narrowed again before the test.
bool GRecord::Matches(const GRecordSearch& search) const {
  switch (search.match) {
    case GRecordSearch::Match::kClassId: return classId_ == static_cast<RWClassID>(search.key);
    case GRecordSearch::Match::kId: return id_ == search.key;
    case GRecordSearch::Match::kSerial: return serial_ == search.key;
  }
  return false;
}

// Answers kSelf whatever the store call gave, which ends the search at the first match. Taking the
// record out of its list, or putting the replacement in, is left to the holder.
GRecord::Outcome GRecord::ActOnSelf(GRecordSearch& search, MPersistentCompositeOnDiskImp& store,
                                    GRecordRef& replacement) {
  switch (search.action) {
    case GRecordSearch::Action::kTake: store.LoadRecord(*this, true, search.result); break;
    case GRecordSearch::Action::kPeek: store.LoadRecord(*this, false, search.result); break;
    case GRecordSearch::Action::kReplace:
      search.replaced = store.ReplaceRecord(*this, search.object, replacement);
      break;
  }
  return Outcome::kSelf;
}

GRecord::Outcome GRecord::Search(GRecordSearch& search, MPersistentCompositeOnDiskImp& store,
                                 GRecordRef& replacement) {
  return Matches(search) ? ActOnSelf(search, store, replacement) : Outcome::kNoMatch;
}

// The named operations: one search each.
namespace {

GRecordSearch MakeSearch(GRecordSearch::Action action, GRecordSearch::Match match, int32_t key) {
  GRecordSearch search;
  search.action = action;
  search.match = match;
  search.key = key;
  return search;
}

// `out` is overwritten even when nothing matched, so an earlier object in it does not pass for a
// find. The search comes by value, which gives each call its own result.
void SearchInto(GRecord& record, GRecordSearch search, MPersistentCompositeOnDiskImp& store, GCountedPtr& out) {
  GRecordRef replacement;
  record.Search(search, store, replacement);
  out = search.result;
}

// Returns 0 when nothing matched, as `replaced` starts at 0 and only a replace sets it.
int SearchReplace(GRecord& record, GRecordSearch search, MPersistentCompositeOnDiskImp& store) {
  GRecordRef replacement;
  record.Search(search, store, replacement);
  return search.replaced;
}

}  // namespace

void GRecord::TakeByClassId(GCountedPtr& out, RWClassID id, MPersistentCompositeOnDiskImp& store) {
  SearchInto(*this, MakeSearch(GRecordSearch::Action::kTake, GRecordSearch::Match::kClassId, id), store, out);
}

void GRecord::TakeById(GCountedPtr& out, int32_t id, MPersistentCompositeOnDiskImp& store) {
  SearchInto(*this, MakeSearch(GRecordSearch::Action::kTake, GRecordSearch::Match::kId, id), store, out);
}

// Looks for the object's serial number, not its address. The object goes along as `probe` because
// a proxy asks its nested store by object.
void GRecord::TakeEqual(GCountedPtr& out, const MPersistentComponent* object, MPersistentCompositeOnDiskImp& store) {
  if (object == nullptr) {
    out.Release();
    return;
  }
  GRecordSearch search =
      MakeSearch(GRecordSearch::Action::kTake, GRecordSearch::Match::kSerial, object->GetSerialNumber());
  search.probe = object;
  SearchInto(*this, std::move(search), store, out);
}

int GRecord::ReplaceByClassId(RWClassID id, MPersistentComponent* object, MPersistentCompositeOnDiskImp& store) {
  GRecordSearch search = MakeSearch(GRecordSearch::Action::kReplace, GRecordSearch::Match::kClassId, id);
  search.object = object;
  return SearchReplace(*this, std::move(search), store);
}

int GRecord::ReplaceById(int32_t id, MPersistentComponent* object, MPersistentCompositeOnDiskImp& store) {
  GRecordSearch search = MakeSearch(GRecordSearch::Action::kReplace, GRecordSearch::Match::kId, id);
  search.object = object;
  return SearchReplace(*this, std::move(search), store);
}

int GRecord::ReplaceEqual(const MPersistentComponent* old, MPersistentComponent* object,
                          MPersistentCompositeOnDiskImp& store) {
  if (old == nullptr) return 0;
  GRecordSearch search =
      MakeSearch(GRecordSearch::Action::kReplace, GRecordSearch::Match::kSerial, old->GetSerialNumber());
  search.probe = old;
  search.object = object;
  return SearchReplace(*this, std::move(search), store);
}

void GRecord::PeekByClassId(GCountedPtr& out, RWClassID id, MPersistentCompositeOnDiskImp& store) {
  SearchInto(*this, MakeSearch(GRecordSearch::Action::kPeek, GRecordSearch::Match::kClassId, id), store, out);
}

void GRecord::PeekById(GCountedPtr& out, int32_t id, MPersistentCompositeOnDiskImp& store) {
  SearchInto(*this, MakeSearch(GRecordSearch::Action::kPeek, GRecordSearch::Match::kId, id), store, out);
}

void GRecord::PeekEqual(GCountedPtr& out, const MPersistentComponent* object, MPersistentCompositeOnDiskImp& store) {
  if (object == nullptr) {
    out.Release();
    return;
  }
  GRecordSearch search =
      MakeSearch(GRecordSearch::Action::kPeek, GRecordSearch::Match::kSerial, object->GetSerialNumber());
  search.probe = object;
  SearchInto(*this, std::move(search), store, out);
}

// ---- GRecordProxy -------------------------------------------------------------------

GRecordProxy::GRecordProxy(const MPersistentComponent& handle)
    : GRecord(handle), handle_(static_cast<MPersistentComponent*>(handle.copy())) {}

GRecordProxy::GRecordProxy(const GRecordProxy& other) : GRecord(other), handle_(other.handle_) {}

GRecordProxy::~GRecordProxy() = default;

uint32_t GRecordProxy::binaryStoreSize() const {
  // The 4 bytes are the proxy's own version number, written after the record part.
  return GRecord::binaryStoreSize() + 4 + RWRecursiveStoreSize(handle_.Get());
}

void GRecordProxy::saveGuts(RWvostream& stream) const {
  GRecord::saveGuts(stream);
  // This is the proxy's version, 1, and not the record's, 2, which GRecord::saveGuts has already
  // written. Each level checks its own when reading.
  stream << kVersion;
  RWWriteObject(stream, handle_.Get());
}

void GRecordProxy::restoreGuts(RWvistream& stream) {
  GRecord::restoreGuts(stream);
  if (stream.fail()) return;
  // Let go before the rest is read, so that a failure from here on leaves a proxy without a
  // handle, which Search answers with kNoMatch below its own fields, and not one with new fields
  // and an old handle.
  handle_.Release();
  uint32_t version = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version != kVersion) {
    stream.setFail();
    return;
  }
  auto* handle = RWReadObjectAs<MPersistentComponent>(stream);
  if (stream.fail()) return;
  if (handle == nullptr || !IsNestedStoreClass(handle->isA())) {
    stream.setFail();
    return;
  }
  handle_ = handle;
}

GRecord::Outcome GRecordProxy::Search(GRecordSearch& search, MPersistentCompositeOnDiskImp& store,
                                      GRecordRef& replacement) {
  using Action = GRecordSearch::Action;
  using Match = GRecordSearch::Match;
  if (search.action == Action::kReplace && search.match == Match::kSerial) return Outcome::kNoMatch;
  // The proxy's own fields come first: a match here acts on the nested store as a whole, and its
  // contents are not searched.
  if (Matches(search)) return ActOnSelf(search, store, replacement);
  MPersistentComponent* nested = handle_.Get();
  if (nested == nullptr) return Outcome::kNoMatch;
  auto classId = static_cast<RWClassID>(search.key);
  switch (search.action) {
    case Action::kTake:
      if (search.match == Match::kClassId) nested->TakeByClassId(search.result, classId);
      if (search.match == Match::kId) nested->TakeById(search.result, search.key);
      if (search.match == Match::kSerial) nested->TakeEqual(search.result, search.probe);
      break;
    case Action::kPeek:
      if (search.match == Match::kClassId) nested->FindHandleByClassId(search.result, classId);
      if (search.match == Match::kId) nested->FindHandleById(search.result, search.key);
      if (search.match == Match::kSerial) nested->FindHandleEqual(search.result, search.probe);
      break;
    case Action::kReplace:
      if (search.match == Match::kClassId) search.replaced = nested->ReplaceStoredByClassId(classId, search.object);
      if (search.match == Match::kId) search.replaced = nested->ReplaceStoredById(search.key, search.object);
      return search.replaced != 0 ? Outcome::kBelow : Outcome::kNoMatch;
  }
  // For a take or peek, a result that is set is the only sign of a find, so `search.result` must
  // be empty on entry. kBelow tells the composite above to stop but to keep the proxy, as the
  // nested store has dealt with its own contents.
  return search.result ? Outcome::kBelow : Outcome::kNoMatch;
}

// ---- GRecordComposite -------------------------------------------------------------

GRecordComposite::GRecordComposite(const MPersistentComponent& object) : GRecord(object) {}

GRecordComposite::GRecordComposite(const GRecordComposite& other) : GRecord(other), children_(other.children_) {}

GRecordComposite::~GRecordComposite() = default;

uint32_t GRecordComposite::binaryStoreSize() const {
  // The 8 bytes are the composite's version and its child count.
  uint32_t size = GRecord::binaryStoreSize() + 8;
  for (const GRecordRef& child : children_) size += RWRecursiveStoreSize(child.Get());
  return size;
}

void GRecordComposite::saveGuts(RWvostream& stream) const {
  GRecord::saveGuts(stream);
  stream << kVersion << static_cast<uint32_t>(children_.size());
  RWObjectWriter writer(stream);
  for (const GRecordRef& child : children_) writer.Write(child.Get());
}

void GRecordComposite::restoreGuts(RWvistream& stream) {
  GRecord::restoreGuts(stream);
  if (stream.fail()) return;
  // Without this, restoring into a record that already has children would append to them.
  ClearChildren();
  uint32_t version = 0;
  uint32_t count = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version != kVersion) {
    stream.setFail();
    return;
  }
  stream >> count;
  // Every child takes at least a back-reference (6 bytes in a store file).
  if (stream.fail() || !stream.CheckCount(count, 5)) return;
  for (uint32_t i = 0; i < count; ++i) {
    auto* child = RWReadObjectAs<GRecord>(stream);
    if (stream.fail()) break;
    // A null child is refused here as in AddChild and SetChildAt, because saving, counting and
    // searching use the children without testing them.
    if (child == nullptr) {
      stream.setFail();
      break;
    }
    children_.emplace_back(child);
  }
  // A list cut short is not kept: after a failure there are no children at all.
  if (stream.fail()) ClearChildren();
}

// The list takes a hold of its own, so a new record may be passed straight in and lives as long as
// the list holds it.
void GRecordComposite::AddChild(GRecord* record) {
  if (record != nullptr) children_.emplace_back(record);
}

// A composite adds nothing for itself, and a proxy counts as 1 whatever its store holds. A plain
// record, a composite of two plain records and a proxy give 1 + 2 + 1 = 4; an empty composite
// gives 0.
uint32_t GRecordComposite::CountObjects() const {
  uint32_t count = 0;
  for (const GRecordRef& child : children_) count += child->CountObjects();
  return count;
}

void GRecordComposite::ClearChildren() { children_.clear(); }

// Later children move down by one and keep their order, which is the order searches follow. The
// removed record is deleted if the list was its last holder.
void GRecordComposite::RemoveChildAt(size_t index) {
  if (index < children_.size()) children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
}

void GRecordComposite::SetChildAt(size_t index, GRecord* record) {
  if (index < children_.size() && record != nullptr) children_[index].Reset(record);
}

// Only the children move; the record's own fields stay. `other` must be a different record, since
// the clear below would otherwise empty this list. It is there because a moved-from vector has no
// promised contents.
void GRecordComposite::MoveFrom(GRecordComposite& other) {
  children_ = std::move(other.children_);
  other.children_.clear();
}

GRecord::Outcome GRecordComposite::Search(GRecordSearch& search, MPersistentCompositeOnDiskImp& store,
                                          GRecordRef& replacement) {
  // A composite that matches is acted on whole, before its children are looked at.
  if (Matches(search)) return ActOnSelf(search, store, replacement);
  return SearchChildren(search, store);
}

// Stops at the first child that acts. With children of ids 4 and 7, taking id 7 gets kNoMatch from
// the first and kSelf from the second, removes index 1 and returns kBelow, so the level above
// leaves this composite in place, even if its list is now empty.
GRecord::Outcome GRecordComposite::SearchChildren(GRecordSearch& search, MPersistentCompositeOnDiskImp& store) {
  for (size_t i = 0; i < children_.size(); ++i) {
    // Not copied: the list keeps the child alive while it acts, and only this
    // loop removes or swaps it afterwards.
    GRecord* child = children_[i].Get();
    GRecordRef replacement;
    Outcome outcome = child->Search(search, store, replacement);
    if (outcome == Outcome::kNoMatch) continue;
    if (outcome == Outcome::kSelf) {
      // The child acted on itself: a taken record leaves the list, a replaced
      // one gives its place to the replacement's record.
      if (search.action == GRecordSearch::Action::kTake) RemoveChildAt(i);
      // SetChildAt takes a second hold on the new record, which keeps it alive when `replacement`
      // goes out of scope. `child` may be deleted by this swap or by the removal above and must
      // not be used afterwards.
      if (search.action == GRecordSearch::Action::kReplace && replacement) SetChildAt(i, replacement.Get());
    }
    return Outcome::kBelow;
  }
  return Outcome::kNoMatch;
}
